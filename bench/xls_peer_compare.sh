#!/bin/sh
# Reads .xls workbooks written by other programs with our reader and with
# python3-xlrd, in one run: the sheet of bench/xls_compare.sh (15 text and
# date columns) written by python3-xlwt, and that file converted by
# LibreOffice. Each reader is timed as a whole process on the same file
# (ours: xls_bench's BM_XlsReadFile, one pass over every cell; xlrd:
# open_workbook plus every cell value), 4 runs interleaved (ours, xlrd,
# ours, ...); it prints the minimum and the median of each, their ratio,
# and the machine's load average before and after.
# Usage: bench/xls_peer_compare.sh [build dir, default build] [rows, default 65000]
# XLS_COMPARE_SKIP_LO=1 leaves out the LibreOffice conversion.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build}
ROWS=${2:-65000}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
BENCH="$BUILD/bench/xls_bench"
PY=/usr/bin/python3
[ -x "$BENCH" ] || { echo "missing $BENCH (build the xls_bench target in Release)" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The cells are those of bench/xls_compare.sh.
sed -n '/^cat > "\$WORK\/cells.py" <<.EOF.$/,/^EOF$/p' "$ROOT/bench/xls_compare.sh" | sed '1d;$d' \
    > "$WORK/cells.py"
"$PY" -c "import sys; sys.path.insert(0, sys.argv[1]); from cells import write_xlwt; \
write_xlwt(sys.argv[2], int(sys.argv[3]))" "$WORK" "$WORK/xlwt.xls" "$ROWS"
mkdir -p "$WORK/lo"
if [ "${XLS_COMPARE_SKIP_LO:-0}" != 1 ] && command -v soffice > /dev/null 2>&1; then
    soffice -env:UserInstallation="file://$WORK/lo-profile" --headless \
        --convert-to 'xls:MS Excel 97' --outdir "$WORK/lo" "$WORK/xlwt.xls" > /dev/null 2>&1 || true
    [ -s "$WORK/lo/xlwt.xls" ] || echo "(LibreOffice did not convert the file)"
else
    echo "(LibreOffice conversion left out)"
fi

"$PY" - "$WORK" "$BENCH" "$ROWS" <<'EOF'
import os, statistics, subprocess, sys, time
work, bench, rows = sys.argv[1], sys.argv[2], int(sys.argv[3])
XLRD = ("import sys, xlrd\n"
        "sh = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
        "n = 0\n"
        "for r in range(sh.nrows):\n"
        "    for c in range(sh.ncols):\n"
        "        sh.cell_value(r, c)\n"
        "        n += 1\n"
        "print(n)\n")

def run(cmd, env=None):
    t = time.perf_counter()
    subprocess.run(cmd, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - t

print("load average before: %.2f %.2f %.2f on %d cores" % (os.getloadavg() + (os.cpu_count(),)))
print("%-11s %6s %9s %9s %9s %9s %8s %8s" % ("written by", "rows", "ours min", "ours med",
                                            "xlrd min", "xlrd med", "ratio min", "ratio med"))
for label, name in (("xlwt", "xlwt.xls"), ("LibreOffice", "lo/xlwt.xls")):
    path = os.path.join(work, name)
    if not os.path.exists(path):
        continue
    env = dict(os.environ, XLS_BENCH_FILE=path)
    ours, xlrd = [], []
    for _ in range(4):
        ours.append(run([bench, "--benchmark_filter=BM_XlsReadFile"], env))
        xlrd.append(run(["/usr/bin/python3", "-c", XLRD, path]))
    om, xm = min(ours), min(xlrd)
    omed, xmed = statistics.median(ours), statistics.median(xlrd)
    print("%-11s %6d %9.3f %9.3f %9.3f %9.3f %7.1fx %7.1fx" %
          (label, rows, om, omed, xm, xmed, xm / om, xmed / omed))
print("load average after: %.2f %.2f %.2f" % os.getloadavg())
EOF
