#!/usr/bin/env bash
# Compares the .xlsx reader with openpyxl on one workbook of rows x 15 columns
# written by openpyxl: opening it and reading every row and cell. Each side
# runs in its own process, interleaved, `runs` times.
#
#   bench/xlsx_compare.sh [release-build-dir] [rows] [runs]
#   (defaults: build-rel, 100000, 4)
#
# Prints the min and median time of each, the ratios, the reader's peak
# memory (resident, whole process) against the size of the uncompressed sheet
# XML, time and memory per row, and the load. Needs /usr/bin/python3 with
# openpyxl and a Release build of bench/xlsx_bench. With PIN set (default
# "6,7" when the machine has eight cores or more; empty: none) both readers run
# pinned to those cores with taskset. The work folder is made in $TMPDIR
# (default /tmp).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build-rel}"
case "$build" in /*) ;; *) build="$here/$build" ;; esac
rows="${2:-100000}"
runs="${3:-4}"
if [ -z "${PIN+set}" ]; then
    if [ "$(nproc)" -ge 8 ]; then PIN=6,7; else PIN=; fi
fi
pin=()
[ -n "$PIN" ] && pin=(taskset -c "$PIN")
bench="$build/bench/xlsx_bench"
[ -x "$bench" ] || { echo "no $bench: build the xlsx_bench target in Release first" >&2; exit 1; }

tmp="$(mktemp -d "${TMPDIR:-/tmp}/xlsx_compare_XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
# The programs' own scratch folders go inside it, and with it.
export TMPDIR="$tmp"
book="$tmp/bench.xlsx"

echo "writing $book with openpyxl ..."
/usr/bin/python3 - "$book" "$rows" <<'EOF'
import datetime, sys
from openpyxl import Workbook
from openpyxl.cell import WriteOnlyCell

wb = Workbook(write_only=True)
ws = wb.create_sheet("Contacts")
ws.append(["First", "Last", "Phone", "Email", "Company", "Birthday", "Amount", "Count",
           "Active", "Note", "City", "Zip", "Created", "Score", "Tag"])
first = ["Anna", "Björn", "Chloé", "Dmitri", "Élodie", "Fatima", "李", "Jürgen", "Kenji", "Zoë"]
last = ["Smith", "Müller", "Dupont", "Иванов", "García", "王", "Rossi", "Tanaka", "Nowak", "Silva"]
base = datetime.date(1950, 1, 1)
for i in range(int(sys.argv[2])):
    birthday = WriteOnlyCell(ws, base + datetime.timedelta(days=i % 20000))
    birthday.number_format = "yyyy-mm-dd"
    amount = WriteOnlyCell(ws, (i % 1000) + (i % 97) / 100.0)
    amount.number_format = "0.00"
    created = WriteOnlyCell(ws, datetime.datetime(2020, 1, 1) + datetime.timedelta(minutes=37 * i))
    created.number_format = "m/d/yy h:mm"
    ws.append([first[i % 10], last[(i // 10) % 10], 13900000000 + i * 7919,
               "user%d@example.com" % i, "Company %d" % (i % 500), birthday, amount, i,
               i % 2 == 0, "note line one\nline two" if i % 3 else "short", "City %d" % (i % 300),
               10000 + i % 90000, created, (i % 1000) / 7.0, "tag%d" % (i % 50)])
wb.save(sys.argv[1])
EOF

echo "cores: $(nproc), runs pinned to: ${PIN:-none}; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
: >"$tmp/ours.txt"
: >"$tmp/theirs.txt"
for _ in $(seq "$runs"); do
    XLSX_BENCH_FILE="$book" XLSX_BENCH_WORK="$tmp" "${pin[@]}" "$bench" \
        --benchmark_format=json >"$tmp/ours.json" 2>"$tmp/ours.log" ||
        { tail -5 "$tmp/ours.log" >&2; exit 1; }
    /usr/bin/python3 - "$tmp/ours.json" >>"$tmp/ours.txt" <<'EOF'
import json, sys
run = json.load(open(sys.argv[1]))["benchmarks"][0]
if run.get("error_occurred"):
    sys.exit("ours: " + run.get("error_message", "failed"))
scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[run["time_unit"]]
print("%.4f %d %d %.2f %.2f %.2f" % (run["real_time"] * scale, run["cells"], run["rows"],
      run["sheet_xml_MB"], run["peak_rss_MB"], run["baseline_rss_MB"]))
EOF
    "${pin[@]}" /usr/bin/python3 "$here/bench/openpyxl_read_all.py" "$book" >>"$tmp/theirs.txt"
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"

/usr/bin/python3 - "$tmp/ours.txt" "$tmp/theirs.txt" "${PIN:-none}" <<'EOF'
import statistics, sys
ours = [l.split() for l in open(sys.argv[1])]
theirs = [l.split() for l in open(sys.argv[2])]
ot = sorted(float(o[0]) for o in ours)
tt = sorted(float(t[0]) for t in theirs)
cells, rows, xml = int(ours[0][1]), int(ours[0][2]), float(ours[0][3])
peak = min(float(o[4]) for o in ours)
base = min(float(o[5]) for o in ours)
print("runs:                %d each, interleaved, cores %s" % (len(ot), sys.argv[3]))
print("cells read:          ours %d, openpyxl %s" % (cells, theirs[0][1]))
print("open + read all:     ours min %.3f s median %.3f s; openpyxl read_only min %.3f s median %.3f s"
      % (ot[0], statistics.median(ot), tt[0], statistics.median(tt)))
print("speed-up:            min %.1fx  median %.1fx"
      % (tt[0] / ot[0], statistics.median(tt) / statistics.median(ot)))
print("sheet XML:           %.1f MB uncompressed" % xml)
print("peak memory:         %.1f MB (%.1f MB before the first open), %.2fx the sheet XML"
      % (peak, base, peak / xml if xml else 0))
print("per row:             %.2f us, %.3f KB above the start"
      % (ot[0] / rows * 1e6, (peak - base) * 1024 / rows))
EOF
