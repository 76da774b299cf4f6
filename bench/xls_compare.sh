#!/bin/sh
# Compares the .xls codec with python3-xlwt and python3-xlrd on this machine, in one run:
#   - writing 60,000 rows x 15 text and date columns (ours vs xlwt), and our peak
#     memory for 15,000, 30,000 and 60,000 rows (it should not grow with the rows);
#   - reading that file cell by cell (ours vs xlrd's open_workbook plus iteration);
#   - one cell of the last row right after open, against our full read;
#   - reading workbooks written by other programs: the same sheet written by xlwt, and
#     that file converted by LibreOffice, at 15,000, 30,000 and 65,000 rows, through
#     bench/xls_peer_compare.sh (whole processes, 4 interleaved runs, min and median);
#   - the same for contact-shaped rows at 65,000 rows (15 text columns, about a
#     million distinct strings), and for address-book rows (non-Latin scripts,
#     about three cells in four naming a string used before).
# Usage: bench/xls_compare.sh [build dir, default build]   (a Release build with xls_bench)
# XLS_COMPARE_SKIP_LO=1 leaves out the LibreOffice conversion (about a minute).
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
BENCH="$BUILD/bench/xls_bench"
PY=/usr/bin/python3
[ -x "$BENCH" ] || { echo "missing $BENCH (build the xls_bench target in Release)" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export XLS_BENCH_DIR="$WORK"

# The sheet's cells and its writing by xlwt, shared by the steps below.
cat > "$WORK/cells.py" <<'EOF'
import datetime, xlwt
COLS = 15
FIRST = ["Anna", "Björn", "Chloé", "David", "Élodie", "Fatima", "Grégoire", "Hana"]
LAST = ["Smith", "Müller", "Dubois", "Rossi", "García", "Kowalski", "Ivanova", "Tanaka"]

def cell(r, c):  # the same cells as bench/xls_bench.cpp
    if c % 3 == 2:
        return datetime.date(1940 + (r * 7 + c) % 80, 1 + (r + c) % 12, 1 + (r * 3 + c) % 28)
    k = c % 5
    if k == 0: return FIRST[(r + c) % 8] + " " + LAST[(r // 8 + c) % 8]
    if k == 1: return "user%d.%d@example.com" % (r, c)
    if k == 3: return "+1 555 %d" % (1000000 + (r * 31 + c) % 9000000)
    return "note %d col %d" % (r, c)

def write_xlwt(path, rows):
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Sheet1")
    date_style = xlwt.easyxf(num_format_str="m/d/yyyy")
    for r in range(rows):
        row = ws.row(r)
        for c in range(COLS):
            v = cell(r, c)
            if isinstance(v, datetime.date): row.write(c, v, date_style)
            else: row.write(c, v)
    wb.save(path)

# Contact-shaped rows: a header row, then one contact per row in 15 text columns,
# nearly every cell a string of its own (the shared string table holds about a
# million strings), some with characters beyond Latin-1.
CONTACT_HEADERS = ["First name", "Last name", "Company", "Job title", "Mobile", "Home phone",
                   "Work phone", "E-mail", "Work e-mail", "Street", "City", "Postal code",
                   "Web page", "Birthday", "Note"]

def contact_cell(r, c):
    if r == 0: return CONTACT_HEADERS[c]
    f, l = FIRST[r % 8], LAST[(r // 8) % 8]
    if c == 0: return "%s%d" % (f, r)
    if c == 1: return "%s-%d" % (l, r)
    if c == 2: return "Company %d GmbH" % (r * 7 % 100003)
    if c == 3: return "Engineer grade %d / team %d" % (r % 9, r)
    if 4 <= c <= 6: return "+%d 555 %07d" % (c - 3, (r * 7919 + c) % 10000000)
    if c == 7: return "%s.%s.%d@example.com" % (f.lower(), l.lower(), r)
    if c == 8: return "%s%d@work.example.org" % (l.lower(), r)
    if c == 9: return "%d Rue de l'Été, bâtiment %d" % (r, r % 13)
    if c == 10: return "Città %d" % r
    if c == 11: return "%05d-%d" % (r % 100000, r // 100000 + c)
    if c == 12: return "https://example.net/~%s/%d" % (f.lower(), r)
    if c == 13: return "%04d-%02d-%02d #%d" % (1940 + r % 80, 1 + r % 12, 1 + r % 28, r)
    return "met at the fair, table %d" % (r % 51885)

# Rows of text cells given by cell(r, c) (contact_cell by default); an empty
# text leaves its cell out.
def write_contacts_xlwt(path, rows, cell=None):
    cell = cell or contact_cell
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Sheet1")
    for r in range(rows):
        row = ws.row(r)
        for c in range(COLS):
            v = cell(r, c)
            if v: row.write(c, v)
    wb.save(path)
EOF

echo "== ours (Google Benchmark, $BENCH)"
"$BENCH" --benchmark_format=csv > "$WORK/ours.csv" 2> "$WORK/ours.log"
grep -E '^"BM_' "$WORK/ours.csv" | cut -d, -f1-5

echo "== our peak memory while writing (KiB)"
for rows in 15000 30000 60000; do
    kib=$( /usr/bin/time -f %M -o "$WORK/mem.$rows" "$BENCH" --benchmark_filter="BM_XlsWrite/$rows\$" \
        --benchmark_min_time=0.01 > /dev/null 2>&1; cat "$WORK/mem.$rows" )
    echo "rows=$rows peak_kib=$kib"
    echo "$rows $kib" >> "$WORK/mem.txt"
done

echo "== python3-xlwt and python3-xlrd"
"$PY" - "$WORK" <<'EOF'
import csv, os, resource, sys, time
sys.path.insert(0, sys.argv[1])
import xlrd
from cells import write_xlwt

work = sys.argv[1]
t = time.perf_counter()
write_xlwt(os.path.join(work, "xlwt.xls"), 60000)
xlwt_s = time.perf_counter() - t
xlwt_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss

t = time.perf_counter()
book = xlrd.open_workbook(os.path.join(work, "xls_bench_read.xls"))
sh = book.sheet_by_index(0)
n = 0
for r in range(sh.nrows):
    for c in range(sh.ncols):
        sh.cell_value(r, c)
        n += 1
xlrd_s = time.perf_counter() - t

ours = {}
with open(os.path.join(work, "ours.csv")) as f:
    for row in csv.reader(l for l in f if l.startswith('"BM_') or l.startswith("name")):
        if row[0] == "name": continue
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[row[4]]
        ours[row[0]] = float(row[2]) * scale
mem = [tuple(map(int, l.split())) for l in open(os.path.join(work, "mem.txt"))]

w = ours["BM_XlsWrite/60000"]
rd = ours["BM_XlsReadAll"]
print("xlwt write 60000x15: %.3f s (peak %d KiB)   ours: %.3f s   ratio %.1fx" % (xlwt_s, xlwt_kib, w, xlwt_s / w))
print("xlrd open+iterate %d cells of our file: %.3f s   ours: %.3f s   ratio %.1fx" % (n, xlrd_s, rd, xlrd_s / rd))
for name in ("BM_XlsReadLastCell/13", "BM_XlsReadLastCell/14"):
    print("%s: %.3f ms = %.2f%% of our full read" % (name, ours[name] * 1e3, 100 * ours[name] / rd))
print("our peak memory (rows KiB): " + ", ".join("%d %d" % m for m in mem) +
      "   growth 15000->60000 rows: %.1f%%" % (100.0 * (mem[-1][1] - mem[0][1]) / mem[0][1]))
EOF

echo "== files written by other programs: whole process, ours vs xlrd"
for rows in 15000 30000 65000; do
    "$ROOT/bench/xls_peer_compare.sh" "$BUILD" "$rows"
done
"$ROOT/bench/xls_peer_compare.sh" "$BUILD" 65000 contacts
"$ROOT/bench/xls_peer_compare.sh" "$BUILD" 65000 addressbook
