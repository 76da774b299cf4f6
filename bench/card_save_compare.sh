#!/bin/sh
# Saves one device contact of many items through the address-books folder
# (bench/device_card_save_bench.cpp) at several sizes, in runs of their own,
# and prints for each benchmark and size the minimum and median time and the
# time per item, with the growth of the time per item from the smallest card
# to the largest (1.0x: linear). Beside it, python3-vobject saves the same card
# files as the store wrote them (bench/peers/vobject_vcard_peer.py save: the
# card read and parsed, one number changed, serialized, written and synced),
# up to VOBJECT_MAX items (default 100000); the ratio is its time over the
# store's whole save. CPU time is the steadier figure on a shared machine; the
# cores and the load average before and after are printed.
# Usage: bench/card_save_compare.sh [build dir, default build] [runs, default 3]
#        [items, default "1000 10000 50000"]   (a Release build with the
#        device_card_save_bench target)
# CI: bench/card_save_compare.sh build 1 1000
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build}
RUNS=${2:-3}
SIZES=${3:-"1000 10000 50000"}
VOBJECT_MAX=${VOBJECT_MAX:-100000}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
BENCH="$BUILD/bench/device_card_save_bench"
PY=/usr/bin/python3
[ -x "$BENCH" ] || { echo "missing $BENCH (build the device_card_save_bench target in Release)" >&2; exit 1; }
"$PY" -c 'import vobject' || { echo "python3-vobject is missing" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
FILTER="/($(echo $SIZES | tr ' ' '|'))\$"

echo "cores: $(nproc); load before: $(cut -d' ' -f1-3 /proc/loadavg)"
run=1
while [ "$run" -le "$RUNS" ]; do
  CARD_SAVE_DIR="$WORK" "$BENCH" --benchmark_filter="$FILTER" --benchmark_format=json \
      --benchmark_out="$WORK/ours.$run.json" --benchmark_out_format=json > /dev/null 2> "$WORK/ours.log" ||
    { tail -5 "$WORK/ours.log" >&2; exit 1; }
  for n in $SIZES; do
    if [ "$n" -le "$VOBJECT_MAX" ]; then
      "$PY" "$ROOT/bench/peers/vobject_vcard_peer.py" save "$WORK/card-$n.vcf" "$WORK/vobject-$n.vcf" \
          > "$WORK/vobject.$n.$run.txt"
    fi
  done
  run=$((run + 1))
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

"$PY" - "$WORK" "$RUNS" "$SIZES" <<'PYEOF'
import json, os, statistics, sys
work, runs, sizes = sys.argv[1], int(sys.argv[2]), [int(n) for n in sys.argv[3].split()]
scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
ours = {}  # (benchmark, items) -> [(wall, cpu)]
for r in range(1, runs + 1):
    for b in json.load(open(os.path.join(work, "ours.%d.json" % r)))["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit("%s: %s" % (b["name"], b.get("error_message", "failed")))
        name, items = b["name"].split("/")[0], int(b["items"])
        s = scale[b["time_unit"]]
        ours.setdefault((name, items), []).append((b["real_time"] * s, b["cpu_time"] * s))

def line(label, items, rows):
    wall = [w for w, _ in rows]
    cpu = [c for _, c in rows]
    print("  %-24s %7d items  wall min %8.2f ms median %8.2f ms   cpu min %8.2f ms median %8.2f ms"
          "   %6.3f us/item (cpu median)" % (label, items, min(wall) * 1e3, statistics.median(wall) * 1e3,
                                            min(cpu) * 1e3, statistics.median(cpu) * 1e3,
                                            statistics.median(cpu) / items * 1e6))
    return statistics.median(cpu) / items

names = []
for name, _ in ours:
    if name not in names:
        names.append(name)
print("the store (%d runs):" % runs)
for name in names:
    per_item = {}
    for n in sizes:
        if (name, n) in ours:
            per_item[n] = line(name[3:], n, ours[(name, n)])
    if len(per_item) > 1:
        lo, hi = min(per_item), max(per_item)
        print("  %-24s growth of the time per item from %d to %d items: %.2fx"
              % (name[3:], lo, hi, per_item[hi] / per_item[lo]))

print("python3-vobject saving the same cards:")
for n in sizes:
    paths = [os.path.join(work, "vobject.%d.%d.txt" % (n, r)) for r in range(1, runs + 1)]
    if not all(os.path.exists(p) for p in paths) or ("BM_FolderSaveOfOneCard", n) not in ours:
        continue
    rows = []
    for p in paths:
        fields = dict((l.split()[0], l.split()[1:]) for l in open(p))
        rows.append((float(fields["save"][1]), float(fields["save"][2])))
    line("vobject save", n, rows)
    mine = ours[("BM_FolderSaveOfOneCard", n)]
    print("  %-24s %7d items  ratio vobject/store cpu %.1fx/%.1fx wall %.1fx/%.1fx (min/median)"
          % ("", n, min(c for _, c in rows) / min(c for _, c in mine),
             statistics.median(c for _, c in rows) / statistics.median(c for _, c in mine),
             min(w for w, _ in rows) / min(w for w, _ in mine),
             statistics.median(w for w, _ in rows) / statistics.median(w for w, _ in mine)))
PYEOF
