#!/usr/bin/env bash
# Imports one .xlsx of synthetic contacts (written by openpyxl) into contacts
# with their duplicate lists, and times a second program on the same
# contacts; each in its own process, interleaved, 4 runs each. The second is
#   openpyxl  (the default) openpyxl read_only reading every cell value of
#             the same workbook;
#   oldengine the old engine's import of the same contacts written as a Gmail
#             CSV by python's csv module (bench/cells_to_gmail_csv.py), with
#             oldui_import_bench's BM_OldImportContacts: every contact read
#             from the file and kept. The old engine's CSV import should take
#             at most twice the time of this engine's .xlsx import.
#
#   bench/xlsx_import_compare.sh [release-build-dir] [contacts] [runs] [openpyxl|oldengine]
#   (defaults: build, 100000, 4, openpyxl)
#
# Prints the min and median time of each, the ratios, and the import's peak
# resident memory above the process's start, per contact, with the load.
# With PIN set (default "6,7" when the machine has eight cores or more; empty:
# none) every run is pinned to those cores with taskset; the cores are
# printed. The work folder is made in $TMPDIR (default /tmp).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
case "$build" in /*) ;; *) build="$here/$build" ;; esac
rows="${2:-100000}"
runs="${3:-4}"
peer="${4:-openpyxl}"
bench="$build/bench/sheet_bench"
oldbench="$build/bench/oldui_import_bench"
py=/usr/bin/python3
[ -x "$bench" ] || { echo "no $bench: build the sheet_bench target in Release first" >&2; exit 1; }
case "$peer" in
    openpyxl) ;;
    oldengine) [ -x "$oldbench" ] || { echo "no $oldbench: build it in Release first" >&2; exit 1; } ;;
    *) echo "unknown program to compare with: $peer (openpyxl or oldengine)" >&2; exit 2 ;;
esac

if [ -z "${PIN+set}" ]; then
    if [ "$(nproc)" -ge 8 ]; then PIN=6,7; else PIN=; fi
fi
pin=()
[ -n "$PIN" ] && pin=(taskset -c "$PIN")
work="$(mktemp -d "${TMPDIR:-/tmp}/xlsx_import_compare_XXXXXX")"
trap 'rm -rf "$work"' EXIT
# The programs' own scratch folders go inside it, and with it.
export TMPDIR="$work"
export SHEET_BENCH_DIR="$work" SHEET_BENCH_IMPORT_ROWS="$rows"
tag="$rows"
[ "$rows" = 100000 ] && tag=100k
book="$work/contacts$tag.xlsx"
csv="$work/contacts$tag.csv"

ours() {
    "${pin[@]}" "$bench" --benchmark_filter='BM_SheetXlsxImportOnce' --benchmark_format=json \
        2>"$work/ours.log" >"$work/ours.json" || { tail -5 "$work/ours.log" >&2; exit 1; }
    "$py" - "$work/ours.json" <<'EOF'
import json, sys
b = json.load(open(sys.argv[1]))["benchmarks"][0]
if b.get("error_occurred"):
    sys.exit("ours: " + b.get("error_message", "failed"))
scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
print("%.4f %.1f %.3f %d" % (b["real_time"] * scale, b["peak_rss_MB"], b["KB_per_contact"],
                             b["contacts"]))
EOF
}

theirs() {
    if [ "$peer" = openpyxl ]; then
        "${pin[@]}" "$py" "$here/bench/openpyxl_read_all.py" "$book"
        return
    fi
    "${pin[@]}" env OLDUI_IMPORT_BENCH_FILE="$csv" "$oldbench" --benchmark_filter='^BM_OldImportContacts/layout:1/rows:1000/' \
        --benchmark_format=json 2>"$work/old.log" >"$work/old.json" || { tail -5 "$work/old.log" >&2; exit 1; }
    "$py" - "$work/old.json" <<'EOF'
import json, sys
b = json.load(open(sys.argv[1]))["benchmarks"][0]
if b.get("error_occurred"):
    sys.exit("old engine: " + b.get("error_message", "failed"))
scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
print("%.4f %d %.1f" % (b["real_time"] * scale, b["rows"], b["peak_rss_MiB"]))
EOF
}

echo "writing $rows contacts with openpyxl ..."
ours >/dev/null  # writes the workbook (and imports it once, unmeasured)
[ -f "$book" ] || { echo "no $book" >&2; exit 1; }
if [ "$peer" = oldengine ]; then
    echo "writing the same contacts as a Gmail CSV with python's csv module ..."
    "$py" "$here/bench/cells_to_gmail_csv.py" "$work/cells$tag.tsv" "$csv" >/dev/null
    theirs >/dev/null  # a first read, unmeasured, as for ours
fi
echo "cores: $(nproc), runs pinned to: ${PIN:-none}; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
: >"$work/ours.txt"
: >"$work/theirs.txt"
for _ in $(seq "$runs"); do
    ours >>"$work/ours.txt"
    theirs >>"$work/theirs.txt"
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"

"$py" - "$work/ours.txt" "$work/theirs.txt" "$(stat -c %s "$book")" "$peer" \
    "$(if [ -f "$csv" ]; then stat -c %s "$csv"; else echo 0; fi)" <<'EOF'
import statistics, sys
ours = [l.split() for l in open(sys.argv[1])]
theirs = [l.split() for l in open(sys.argv[2])]
peer = sys.argv[4]
ot = sorted(float(o[0]) for o in ours)
tt = sorted(float(t[0]) for t in theirs)
contacts = int(ours[0][3])
print("file:                %d contacts, %.1f MB" % (contacts, int(sys.argv[3]) / 1e6))
print("ours (import):       min %.3f s  median %.3f s" % (ot[0], statistics.median(ot)))
if peer == "openpyxl":
    print("openpyxl read_only:  min %.3f s  median %.3f s  (%s cells)"
          % (tt[0], statistics.median(tt), theirs[0][1]))
    print("ratio openpyxl/ours: min %.1fx  median %.1fx"
          % (tt[0] / ot[0], statistics.median(tt) / statistics.median(ot)))
else:
    ratio = statistics.median(tt) / statistics.median(ot)
    print("Gmail CSV:           %d contacts, %.1f MB" % (int(theirs[0][1]), int(sys.argv[5]) / 1e6))
    print("old engine (CSV):    min %.3f s  median %.3f s  (peak RSS %.0f MiB)"
          % (tt[0], statistics.median(tt), min(float(t[2]) for t in theirs)))
    print("ratio old/ours:      min %.2fx  median %.2fx  (at most 2x: %s)"
          % (tt[0] / ot[0], ratio, "yes" if ratio <= 2.0 else "NO"))
kb = sorted(float(o[2]) for o in ours)
peak = sorted(float(o[1]) for o in ours)
print("import peak memory:  %.0f MB peak RSS, %.2f KB per contact above the start (min of runs)"
      % (peak[0], kb[0]))
EOF
