#!/usr/bin/env bash
# Compares the .xlsx reader with openpyxl on one workbook of 100,000 rows x 15
# columns written by openpyxl: opening it and reading every row and cell.
#
#   bench/xlsx_compare.sh [release-build-dir]      (default: build-rel)
#
# Prints the time of each, the ratio, and the reader's peak memory against the
# size of the uncompressed sheet XML. Needs /usr/bin/python3 with openpyxl and
# a Release build of bench/xlsx_bench. With PIN set (default "6,7" when the
# machine has eight cores or more; empty: none) both readers run pinned to
# those cores with taskset. The work folder is made in $TMPDIR (default /tmp).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build-rel}"
bench="$build/bench/xlsx_bench"
[ -x "$bench" ] || { echo "no $bench: build the xlsx_bench target in Release first" >&2; exit 1; }

if [ -z "${PIN+set}" ]; then
    if [ "$(nproc)" -ge 8 ]; then PIN=6,7; else PIN=; fi
fi
pin=()
[ -n "$PIN" ] && pin=(taskset -c "$PIN")
tmp="$(mktemp -d "${TMPDIR:-/tmp}/xlsx_compare_XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
# The programs' own scratch folders go inside it, and with it.
export TMPDIR="$tmp"
book="$tmp/bench.xlsx"

echo "writing $book with openpyxl ..."
/usr/bin/python3 - "$book" <<'EOF'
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
for i in range(100000):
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

echo "cores: $(nproc), runs pinned to: ${PIN:-none}; load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "openpyxl read_only ..."
openpyxl_s="$("${pin[@]}" /usr/bin/python3 "$here/bench/openpyxl_read_all.py" "$book")"

echo "xlsx_bench ..."
XLSX_BENCH_FILE="$book" XLSX_BENCH_WORK="$tmp" "${pin[@]}" "$bench" --benchmark_format=json >"$tmp/ours.json" 2>/dev/null

/usr/bin/python3 - "$tmp/ours.json" "$openpyxl_s" <<'EOF'
import json, sys
run = json.load(open(sys.argv[1]))["benchmarks"][0]
ours = run["real_time"] / 1000.0 if run["time_unit"] == "ms" else run["real_time"] / 1e9
theirs, their_cells = sys.argv[2].split()
theirs = float(theirs)
print("cells read:          ours %d, openpyxl %s" % (run["cells"], their_cells))
print("open + read all:     ours %.3f s, openpyxl read_only %.3f s" % (ours, theirs))
print("speed-up:            %.1fx" % (theirs / ours))
print("sheet XML:           %.1f MB uncompressed" % run["sheet_xml_MB"])
print("peak memory:         %.1f MB (%.1f MB before the first open), %.2fx the sheet XML"
      % (run["peak_rss_MB"], run["baseline_rss_MB"], run["peak_over_xml"]))
EOF
