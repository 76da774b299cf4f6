#!/bin/sh
# Reads the same vCard files with ours and with the independent readers, in
# interleaved runs, and prints the minimum and median of each with the ratio:
#   - ours: vcard_bench's BM_VcardReadFile, every card read into a contact;
#   - KDE's KContacts (bench/peers, built against Qt 5 as its own project in
#     <build>/peers when missing): the file parsed into addressees;
#   - python3-vobject (bench/peers/vobject_vcard_peer.py): every card parsed
#     and every value decoded; only up to VOBJECT_MAX cards (default 100000),
#     being some thirty times slower.
# The files: <cards> generated contacts without photos written by us, and,
# up to VOBJECT_MAX cards, as many simple cards written by vobject. Each run is
# a process of its own; its peak RSS is given per card. Wall-clock and CPU
# times are both given: on a shared machine CPU time is the steadier one, yet
# on one whose every core is busy even a fixed loop's CPU time varies by half
# from run to run (the cores' caches and time are shared), so only runs
# interleaved on the same cores compare. With PIN set (default "6,7" when the
# machine has eight cores or more; empty: none) every run is pinned to those
# cores with taskset. The cores and the load average before and after are
# printed.
# Usage: bench/vcard_compare.sh [build dir, default build] [cards, default
#        100000] [runs, default 4]   (a Release build with the vcard_bench target)
# CI: bench/vcard_compare.sh build 1000 1
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build}
CARDS=${2:-100000}
RUNS=${3:-4}
VOBJECT_MAX=${VOBJECT_MAX:-100000}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
BENCH="$BUILD/bench/vcard_bench"
PEER="$BUILD/peers/kcontacts_vcard_peer"
PY=/usr/bin/python3
[ -x "$BENCH" ] || { echo "missing $BENCH (build the vcard_bench target in Release)" >&2; exit 1; }
if [ ! -x "$PEER" ]; then
  # KContacts is a Qt 5 library: its peer cannot share the Qt 6 configure.
  cmake -S "$ROOT/bench/peers" -B "$BUILD/peers" -DCMAKE_BUILD_TYPE=Release >/dev/null ||
    { echo "cannot configure bench/peers (is libkf5contacts-dev installed? scripts/install-deps.sh)" >&2; exit 1; }
  cmake --build "$BUILD/peers" >/dev/null
fi
"$PY" -c 'import vobject' || { echo "python3-vobject is missing" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

if [ -z "${PIN+set}" ]; then
  if [ "$(nproc)" -ge 8 ]; then PIN=6,7; else PIN=; fi
fi
# pinned <command...>: runs the command on the cores of PIN, when set.
pinned() {
  if [ -n "$PIN" ]; then taskset -c "$PIN" "$@"; else "$@"; fi
}
echo "cores: $(nproc), runs pinned to: ${PIN:-none}; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
VCARD_SIMPLE_OUT="$WORK/ours.vcf" VCARD_SIMPLE_CARDS="$CARDS" "$BENCH" \
    --benchmark_filter=BM_VcardWriteSimple > "$WORK/write.log" 2>&1 || { tail -5 "$WORK/write.log" >&2; exit 1; }
FILES="ours"
if [ "$CARDS" -le "$VOBJECT_MAX" ]; then
  "$PY" "$ROOT/bench/peers/vobject_vcard_peer.py" write "$CARDS" "$WORK/vobject.vcf"
  FILES="ours vobject"
fi

run=1
while [ "$run" -le "$RUNS" ]; do
  for f in $FILES; do
    VCARD_READ_FILE="$WORK/$f.vcf" pinned "$BENCH" --benchmark_filter=BM_VcardReadFile \
        --benchmark_format=json --benchmark_out="$WORK/$f.ours.$run.json" \
        --benchmark_out_format=json > /dev/null 2> "$WORK/ours.log" || { tail -5 "$WORK/ours.log" >&2; exit 1; }
    pinned "$PEER" "$WORK/$f.vcf" - 1 > "$WORK/$f.kcontacts.$run.txt"
    if [ "$CARDS" -le "$VOBJECT_MAX" ]; then
      pinned "$PY" "$ROOT/bench/peers/vobject_vcard_peer.py" read "$WORK/$f.vcf" > "$WORK/$f.vobject.$run.txt"
    fi
  done
  run=$((run + 1))
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

"$PY" - "$WORK" "$RUNS" "$FILES" <<'PYEOF'
import json, os, statistics, sys
work, runs, files = sys.argv[1], int(sys.argv[2]), sys.argv[3].split()
scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}

def ours(path):
    b = [x for x in json.load(open(path))["benchmarks"] if x["name"].startswith("BM_VcardReadFile")][0]
    s = scale[b["time_unit"]]
    return int(b["cards"]), b["real_time"] * s, b["cpu_time"] * s, b["maxrss_kb"]

def peer(path):
    out = {}
    for line in open(path):
        parts = line.split()
        out[parts[0]] = parts[1:]
    return int(out["read"][0]), float(out["read"][1]), float(out["read"][2]), float(out["maxrss"][0])

def stats(values):
    return min(values), statistics.median(values)

for f in files:
    size = os.path.getsize(os.path.join(work, f + ".vcf"))
    results = {}
    for prog, parse, ext in (("ours", ours, "json"), ("kcontacts", peer, "txt"), ("vobject", peer, "txt")):
        paths = [os.path.join(work, "%s.%s.%d.%s" % (f, prog, r, ext)) for r in range(1, runs + 1)]
        if all(os.path.exists(p) for p in paths):
            results[prog] = [parse(p) for p in paths]
    cards = results["ours"][0][0]
    print("file written by %s: %d cards, %.1f MB" % (f, cards, size / 1e6))
    for prog, rows in results.items():
        if any(r[0] != cards for r in rows):
            print("  %s read %s cards, ours %d" % (prog, sorted({r[0] for r in rows}), cards))
        wall, cpu = stats([r[1] for r in rows]), stats([r[2] for r in rows])
        rss = statistics.median(r[3] for r in rows) * 1024 / max(cards, 1)
        line = "  %-9s wall min %.3f s median %.3f s   cpu min %.3f s median %.3f s   peak RSS %.2f KB/card" % (
            prog, wall[0], wall[1], cpu[0], cpu[1], rss / 1024)
        if prog != "ours":
            ow = stats([r[1] for r in results["ours"]])
            oc = stats([r[2] for r in results["ours"]])
            line += "   ratio wall %.1fx/%.1fx cpu %.1fx/%.1fx (min/median)" % (
                wall[0] / ow[0], wall[1] / ow[1], cpu[0] / oc[0], cpu[1] / oc[1])
        print(line)
PYEOF
