#!/bin/sh
# Opens an address-books folder of generated vCard files (one card a file, as
# the device store writes them) with ours and lists it with khard, in
# interleaved runs, each a whole process, and prints the minimum and median
# of each with the ratio (khard's time over ours):
#   - ours: folder_open_bench's BM_FolderOpenToCounts, the store opened over
#     the folder with a new cache (its first read) and the contacts and
#     groups of every address book counted, as the sources screen shows them;
#     given twice: the time from the process's start to the counts (what a
#     person waits for), and the whole process (the cache finished after
#     the counts, and closed);
#   - khard (/usr/bin/khard): `khard list` of the same folder named as its
#     address book in a configuration of its own;
#   - ours again: the first phone copy of the folder (BM_FolderPhoneCopy, the
#     folder read and its contacts copied into the local store, the count it
#     shows while it runs), no peer making such a copy.
# Each run's wall-clock and CPU time (user and system, every thread) and peak
# RSS are those of its process; the RSS is also given per card, and for our
# open the private part of what it holds at its end. With PIN set
# (default "6,7" when the machine has eight cores or more; empty: none) every
# run is pinned to those cores with taskset. The cores and the load average
# before and after are printed. With BASE set to the build folder of another
# tree (the one a change is measured against), its open and copy run in the
# same rounds, each beside ours, and are printed beside ours with the ratio
# of the medians (base over ours).
# Usage: bench/folder_compare.sh [build dir, default build] [cards, default
#        100000] [runs, default 3] [copy: yes or no, default yes]   (a Release
#        build with the folder_open_bench target)
# CI: bench/folder_compare.sh build 500 1
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build}
CARDS=${2:-100000}
RUNS=${3:-3}
COPY=${4:-yes}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
BENCH="$BUILD/bench/folder_open_bench"
PY=/usr/bin/python3
KHARD=/usr/bin/khard
TIME=/usr/bin/time
[ -x "$BENCH" ] || { echo "missing $BENCH (build the folder_open_bench target in Release)" >&2; exit 1; }
BASE_BENCH=
if [ -n "${BASE:-}" ]; then
  BASE_BENCH="$BASE/bench/folder_open_bench"
  [ -x "$BASE_BENCH" ] || { echo "missing $BASE_BENCH (BASE: a Release build with folder_open_bench)" >&2; exit 1; }
fi
[ -x "$KHARD" ] || { echo "khard is missing (scripts/install-deps.sh)" >&2; exit 1; }
[ -x "$TIME" ] || { echo "$TIME is missing (the time package)" >&2; exit 1; }
if [ -z "${PIN+set}" ]; then
  if [ "$(nproc)" -ge 8 ]; then PIN=6,7; else PIN=; fi
fi
WORK=$(mktemp -d "${FOLDER_COMPARE_TMP:-${TMPDIR:-/tmp}}/folder_compare.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# measure <output> <command...>: runs the command as a process of its own
# (pinned when asked) and writes "wall user system maxrss_kb" to <output>.
measure() {
  out=$1
  shift
  if [ -n "$PIN" ]; then set -- taskset -c "$PIN" "$@"; fi
  "$TIME" -f "%e %U %S %M" -o "$out" "$@"
}

FOLDER_ROOT="$WORK/root" FOLDER_CARDS="$CARDS" "$BENCH" --benchmark_filter=BM_FolderWrite \
    > "$WORK/write.log" 2>&1 || { tail -5 "$WORK/write.log" >&2; exit 1; }
cat > "$WORK/khard.conf" <<EOF
[addressbooks]
[[bench]]
path = $WORK/root/contacts
[general]
default_action = list
editor = /bin/true
merge_editor = /bin/true
EOF

echo "cores: $(nproc), runs pinned to: ${PIN:-none}; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
# open <name> <bench>: the open to counts, as run <name>.$run.
open() {
  FOLDER_ROOT="$WORK/root" FOLDER_CACHE="$WORK/cache.db" measure "$WORK/$1.$run.time" \
      "$2" --benchmark_filter=BM_FolderOpenToCounts --benchmark_format=json \
      --benchmark_out="$WORK/$1.$run.json" --benchmark_out_format=json > /dev/null 2> "$WORK/$1.log" ||
    { tail -5 "$WORK/$1.log" >&2; exit 1; }
}
# copy <name> <bench>: the first phone copy, as run <name>.$run.
copy() {
  FOLDER_ROOT="$WORK/root" FOLDER_HOME="$WORK/home" measure "$WORK/$1.$run.time" \
      "$2" --benchmark_filter=BM_FolderPhoneCopy --benchmark_format=json \
      --benchmark_out="$WORK/$1.$run.json" --benchmark_out_format=json > /dev/null 2> "$WORK/$1.log" ||
    { tail -5 "$WORK/$1.log" >&2; exit 1; }
}

run=1
while [ "$run" -le "$RUNS" ]; do
  [ -z "$BASE_BENCH" ] || open base "$BASE_BENCH"
  open ours "$BENCH"
  measure "$WORK/khard.$run.time" "$KHARD" -c "$WORK/khard.conf" list -p \
      > "$WORK/khard.$run.txt" 2> "$WORK/khard.log" || { tail -5 "$WORK/khard.log" >&2; exit 1; }
  if [ "$COPY" = yes ]; then
    [ -z "$BASE_BENCH" ] || copy basecopy "$BASE_BENCH"
    copy copy "$BENCH"
  fi
  run=$((run + 1))
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

"$PY" - "$WORK" "$RUNS" "$COPY" "$CARDS" "${BASE_BENCH:+yes}" <<'PYEOF'
import json, os, statistics, sys
work, runs, copy, cards = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "yes", int(sys.argv[4])
base = sys.argv[5] == "yes"

def timed(name, r):
    wall, user, system, rss = open(os.path.join(work, "%s.%d.time" % (name, r))).read().split()[-4:]
    return float(wall), float(user) + float(system), float(rss)

def counters(name, r):
    b = json.load(open(os.path.join(work, "%s.%d.json" % (name, r))))["benchmarks"][0]
    if b.get("error_occurred"):
        sys.exit("%s: %s" % (b["name"], b.get("error_message", "failed")))
    return b

rows = {"ours": [], "khard": [], "copy": [], "base": [], "basecopy": []}
for r in range(1, runs + 1):
    for name in ("base", "ours") if base else ("ours",):
        b = counters(name, r)
        if int(b["cards"]) != cards:
            sys.exit("%s counted %d cards of %d" % (name, int(b["cards"]), cards))
        rows[name].append(timed(name, r))
        rows.setdefault(name + "counts", []).append(b["counts_s"])
    listed = sum(1 for line in open(os.path.join(work, "khard.%d.txt" % r)) if line.strip())
    if listed != cards:
        sys.exit("khard listed %d cards of %d" % (listed, cards))
    rows["khard"].append(timed("khard", r))
    for name in (("basecopy", "copy") if base else ("copy",)) if copy else ():
        b = counters(name, r)
        if int(b["copied"]) != cards or int(b["progress_reports"]) < 2:
            sys.exit("the phone copy copied %d of %d cards with %d progress reports"
                     % (int(b["copied"]), cards, int(b["progress_reports"])))
        rows[name].append(timed(name, r) + (int(b["progress_reports"]),))
    rows.setdefault("anon", []).append(counters("ours", r)["anon_kb"])
rows["counts"] = rows["ourscounts"]

def stats(values):
    return min(values), statistics.median(values)

print("folder: %d cards, %.1f MB" % (cards, sum(
    os.path.getsize(os.path.join(dp, f)) for dp, _, fs in os.walk(os.path.join(work, "root"))
    for f in fs) / 1e6))
labels = {"ours": "ours: open, whole process", "khard": "khard list", "copy": "ours: first phone copy",
          "base": "base: open, whole process", "basecopy": "base: first phone copy"}
shown = stats(rows["counts"])
print("  %-24s min %.3f s median %.3f s (from the process's start)" % ("ours: open to counts", shown[0], shown[1]))
if base:
    was = stats(rows["basecounts"])
    print("  %-24s min %.3f s median %.3f s   base/ours median %.2fx" % ("base: open to counts", was[0], was[1], was[1] / shown[1]))
for name in ("base", "ours", "khard", "basecopy", "copy"):
    if not rows[name]:
        continue
    wall, cpu = stats([x[0] for x in rows[name]]), stats([x[1] for x in rows[name]])
    rss = statistics.median(x[2] for x in rows[name])
    line = "  %-24s wall min %.3f s median %.3f s   cpu min %.3f s median %.3f s   peak RSS %.1f MB, %.2f KB/card" % (
        labels[name], wall[0], wall[1], cpu[0], cpu[1], rss / 1024, rss / max(cards, 1))
    if name == "ours":
        line += "\n  %-24s private memory at the end %.1f MB, %.2f KB/card (the rest: pages of mapped files, the cache's and the libraries')" % (
            "", statistics.median(rows["anon"]) / 1024, statistics.median(rows["anon"]) / max(cards, 1))
    if name == "khard":
        ow, oc = stats([x[0] for x in rows["ours"]]), stats([x[1] for x in rows["ours"]])
        line += "\n  %-24s ratio khard/ours to counts %.1fx/%.1fx, whole process wall %.1fx/%.1fx cpu %.1fx/%.1fx (min/median)" % (
            "", wall[0] / shown[0], wall[1] / shown[1], wall[0] / ow[0], wall[1] / ow[1], cpu[0] / oc[0], cpu[1] / oc[1])
    if name in ("copy", "basecopy"):
        line += "   progress reports %d, %.1f us/card (median)" % (min(x[3] for x in rows[name]), wall[1] / max(cards, 1) * 1e6)
    if base and name in ("ours", "copy"):
        was = statistics.median(x[0] for x in rows["base" if name == "ours" else "basecopy"])
        line += "\n  %-24s base/ours wall median %.2fx" % ("", was / wall[1])
    print(line)
PYEOF
