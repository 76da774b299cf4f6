#!/bin/sh
# Compares the spreadsheet import and export tasks with the independent Python
# programs on this machine, in one run:
#   - importing a 100,000-contact .xlsx (ours: contacts built in a container)
#     against openpyxl read_only reading every cell value of the same file;
#   - exporting 60,000 contacts to a simple-header .xls against python3-xlwt
#     writing the same cell texts;
#   - exporting 1,000 contacts with a 50 KB photo each, embedded and zipped.
# Usage: bench/sheet_compare.sh [build dir, default build]  (a Release build with sheet_bench)
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
BENCH="$BUILD/bench/sheet_bench"
PY=/usr/bin/python3
[ -x "$BENCH" ] || { echo "missing $BENCH (build the sheet_bench target in Release)" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export SHEET_BENCH_DIR="$WORK"

echo "== ours (Google Benchmark, $BENCH)"
"$BENCH" --benchmark_format=json --benchmark_out="$WORK/ours.json" --benchmark_out_format=json \
    > /dev/null 2> "$WORK/ours.log" || { tail -5 "$WORK/ours.log" >&2; exit 1; }

echo "== python3-openpyxl (read_only) and python3-xlwt"
"$PY" - "$WORK" <<'PYEOF'
import json, os, sys, time
import openpyxl, xlwt

work = sys.argv[1]

def un(s):
    return s.replace('\\n', '\n').replace('\\t', '\t').replace('\\r', '\r').replace('\\\\', '\\')

t = time.perf_counter()
wb = openpyxl.load_workbook(os.path.join(work, "contacts100k.xlsx"), read_only=True)
n = 0
for row in wb.worksheets[0].iter_rows(values_only=True):
    for v in row:
        n += 1
wb.close()
openpyxl_s = time.perf_counter() - t

rows = [[un(c) for c in line.rstrip('\n').split('\t')]
        for line in open(os.path.join(work, "cells60k.tsv"), encoding="utf-8")]
t = time.perf_counter()
book = xlwt.Workbook(encoding="utf-8")
sheet = book.add_sheet("Sheet1")
for r, cells in enumerate(rows):
    row = sheet.row(r)
    for c, text in enumerate(cells):
        row.write(c, text)
book.save(os.path.join(work, "xlwt.xls"))
xlwt_s = time.perf_counter() - t

ours = {}
scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
for b in json.load(open(os.path.join(work, "ours.json")))["benchmarks"]:
    ours[b["name"]] = b["real_time"] * scale[b["time_unit"]]
    print("%-48s %10.1f ms" % (b["name"], b["real_time"] * scale[b["time_unit"]] * 1e3))

imp = ours["BM_SheetXlsxImport/iterations:3"]
exp = ours["BM_SheetXlsExportSimple/60000/iterations:3"]
emb = ours["BM_SheetPhotoExport/embedded:1/iterations:3"]
zipped = ours["BM_SheetPhotoExport/embedded:0/iterations:3"]
print("xlsx import 100000 contacts: openpyxl read_only %.3f s (%d cells)   ours %.3f s   ratio %.1fx"
      % (openpyxl_s, n, imp, openpyxl_s / imp))
print("xls export 60000 contacts simple headers: xlwt %.3f s (%d rows)   ours %.3f s   ratio %.1fx"
      % (xlwt_s, len(rows), exp, xlwt_s / exp))
print("photo export 1000 contacts x 50 KB: embedded %.3f s   zipped %.3f s" % (emb, zipped))
PYEOF
