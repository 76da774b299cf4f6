#!/bin/sh
# Reads .xls workbooks written by other programs with our reader and with
# python3-xlrd, in one run: a sheet of bench/xls_compare.sh written by
# python3-xlwt, and that file converted by LibreOffice. The sheet is either
# its 15 text and date columns ("dates"), contact-shaped rows ("contacts":
# 15 text columns, nearly every cell a string of its own), or rows of an
# address book ("addressbook": 15 text columns, names, companies, streets and
# cities in Japanese, Chinese, Russian and Latin script, many values repeated
# from row to row as in real address books). Each reader is timed
# as a whole process on the same file (ours: xls_bench's BM_XlsReadFile, one
# pass over every cell; xlrd: open_workbook plus every cell value), 4 runs
# interleaved (ours, xlrd, ours, ...), pinned to the same 2 cores when taskset
# is there; it prints the minimum and the median of each, their ratio, each
# one's peak memory, and the machine's load average before and after. The
# LibreOffice file is also read with its Workbook stream's sectors swapped in
# pairs ("scattered"), as a stream laid out in many short runs (the layout
# depends on the program and its version).
# Usage: bench/xls_peer_compare.sh [build dir, default build] [rows, default 65000]
#                                  [dates|contacts|addressbook, default dates]
# XLS_COMPARE_SKIP_LO=1 leaves out the LibreOffice conversion; XLS_COMPARE_CPUS
# names the cores (default 0,1).
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build}
ROWS=${2:-65000}
SHAPE=${3:-dates}
case "$SHAPE" in
    dates) WRITE=write_xlwt ;;
    contacts) WRITE=write_contacts_xlwt ;;
    addressbook) WRITE=write_addressbook_xlwt ;;
    *) echo "unknown sheet: $SHAPE (dates, contacts or addressbook)" >&2; exit 2 ;;
esac
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
BENCH="$BUILD/bench/xls_bench"
PY=/usr/bin/python3
[ -x "$BENCH" ] || { echo "missing $BENCH (build the xls_bench target in Release)" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The cells are those of bench/xls_compare.sh, and the address book's.
sed -n '/^cat > "\$WORK\/cells.py" <<.EOF.$/,/^EOF$/p' "$ROOT/bench/xls_compare.sh" | sed '1d;$d' \
    > "$WORK/cells.py"
cat >> "$WORK/cells.py" <<'EOF'

# Address-book rows: a header row, then one contact per row in 15 text columns.
# Names, companies, titles, streets, cities, postal codes, groups and notes come
# from pools (in Japanese, Chinese, Russian and Latin script) and repeat from
# row to row; phones and e-mail addresses are mostly a row's own, a home phone
# shared by three rows, and every other row has no work phone.
AB_HEADERS = ["First name", "Last name", "Company", "Job title", "Mobile", "Home phone",
              "Work phone", "E-mail", "Work e-mail", "Street", "City", "Postal code",
              "Web page", "Group", "Note"]
AB_FIRST = ["陽翔", "さくら", "結衣", "大翔", "美咲", "伟", "芳", "娜", "秀英", "敏",
            "Алексей", "Мария", "Дмитрий", "Анна", "Сергей", "Елена", "Ольга", "Иван",
            "Anna", "Jürgen", "Chloé", "David", "Sofía", "Łukasz"]
AB_LAST = ["佐藤", "鈴木", "高橋", "田中", "渡辺", "王", "李", "张", "刘", "陈",
           "Иванов", "Смирнова", "Кузнецов", "Попова", "Соколов", "Лебедева",
           "Müller", "García", "Nowak", "Rossi"]
AB_COMPANY = ["株式会社東京商事", "大阪電機株式会社", "北京科技有限公司", "上海贸易有限公司",
              "ООО «Ромашка»", "АО «Северсталь-Сервис»", "ПАО «Восток»", "Acme GmbH",
              "Société Générale de Logistique"]
AB_TITLE = ["営業部長", "課長", "エンジニア", "总经理", "工程师", "Главный бухгалтер",
            "Менеджер по продажам", "Инженер", "Directeur", "Projektleiterin"]
AB_CITY = ["東京都", "大阪市", "横浜市", "北京市", "上海市", "广州市", "Москва",
           "Санкт-Петербург", "Новосибирск", "Казань", "München", "Paris"]
AB_STREET = ["港区芝公園%d丁目", "中央区銀座%d-1", "朝阳区建国路%d号", "浦东新区世纪大道%d号",
             "ул. Ленина, д. %d", "Невский проспект, д. %d", "пр. Мира, д. %d, кв. 5",
             "Leopoldstraße %d", "%d rue de l'Église"]
AB_GROUP = ["家族", "同僚", "友達", "家人", "同事", "Семья", "Коллеги", "Друзья", "Friends",
            "Work"]
AB_NOTE = ["誕生日プレゼントを忘れないこと", "周末有空", "Встреча в понедельник в 10:00",
           "Позвонить после праздников", "Met at the conference", ""]

def addressbook_cell(r, c):
    if r == 0: return AB_HEADERS[c]
    if c == 0: return AB_FIRST[(r * 7) % len(AB_FIRST)]
    if c == 1: return AB_LAST[(r * 11 + r // 5) % len(AB_LAST)]
    if c == 2: return "%s %d" % (AB_COMPANY[r % len(AB_COMPANY)], r % 97)
    if c == 3: return AB_TITLE[(r * 3) % len(AB_TITLE)]
    if c == 4: return "+7 9%02d %03d-%02d-%02d" % (r % 100, r % 1000, r % 89, r % 97)
    if c == 5: return "+81 3 %04d %04d" % (r // 3 % 10000, r // 3 * 7 % 10000)
    if c == 6: return "+86 10 %04d %04d" % (r % 97, r % 1000) if r % 2 else ""
    if c == 7: return "user%d@mail.example.ru" % r
    if c == 8: return "office%d@company%d.example.jp" % (r % 500, r % 97)
    if c == 9: return AB_STREET[r % len(AB_STREET)] % (r % 300)
    if c == 10: return AB_CITY[(r * 5) % len(AB_CITY)]
    if c == 11: return "%03d-%04d" % (r % 90 + 100, r % 700)
    if c == 12: return "https://company%d.example.cn/" % (r % 97)
    if c == 13: return AB_GROUP[(r * 13) % len(AB_GROUP)]
    return AB_NOTE[(r * 17) % len(AB_NOTE)]

def write_addressbook_xlwt(path, rows):
    write_contacts_xlwt(path, rows, addressbook_cell)
EOF
"$PY" -c "import sys; sys.path.insert(0, sys.argv[1]); from cells import $WRITE; \
$WRITE(sys.argv[2], int(sys.argv[3]))" "$WORK" "$WORK/xlwt.xls" "$ROWS"
mkdir -p "$WORK/lo"
# Both files' ratios are printed: without LibreOffice, or when its conversion
# fails, the script fails, unless XLS_COMPARE_SKIP_LO=1 leaves it out.
if [ "${XLS_COMPARE_SKIP_LO:-0}" != 1 ]; then
    command -v soffice > /dev/null 2>&1 ||
        { echo "LibreOffice (soffice) is missing (scripts/install-deps.sh), or set XLS_COMPARE_SKIP_LO=1" >&2; exit 1; }
    soffice -env:UserInstallation="file://$WORK/lo-profile" --headless \
        --convert-to 'xls:MS Excel 97' --outdir "$WORK/lo" "$WORK/xlwt.xls" > /dev/null 2>&1 || true
    [ -s "$WORK/lo/xlwt.xls" ] || { echo "LibreOffice did not convert the file" >&2; exit 1; }
else
    echo "(LibreOffice conversion left out)"
fi

# The LibreOffice file with stream sector i moved to file sector i ^ 1 and
# the FAT chained to match.
if [ -s "$WORK/lo/xlwt.xls" ]; then
    "$PY" - "$WORK/lo/xlwt.xls" "$WORK/scattered.xls" <<'EOF'
import struct, sys
d = bytearray(open(sys.argv[1], "rb").read())
u32 = lambda at: struct.unpack_from("<I", d, at)[0]
fat_sectors = [u32(76 + 4 * i) for i in range(109)]
nxt = u32(68)
while len(fat_sectors) < u32(44) and nxt < 0xFFFFFFFA:
    fat_sectors += [u32(512 + 512 * nxt + 4 * i) for i in range(127)]
    nxt = u32(512 + 512 * nxt + 508)
fat_at = lambda s: 512 + 512 * fat_sectors[s // 128] + 4 * (s % 128)
dir_at = 512 + 512 * u32(48)
for e in range(4):
    entry = dir_at + 128 * e
    if bytes(d[entry:entry + 16]).decode("utf-16-le") != "Workbook":
        continue
    chain = [u32(entry + 116)]
    while u32(fat_at(chain[-1])) < 0xFFFFFFFA:
        chain.append(u32(fat_at(chain[-1])))
    n = len(chain)
    moved = [chain[i ^ 1] if (i ^ 1) < n else chain[i] for i in range(n)]
    out = bytearray(d)
    for i in range(n):
        out[512 + 512 * moved[i]:1024 + 512 * moved[i]] = d[512 + 512 * chain[i]:1024 + 512 * chain[i]]
        struct.pack_into("<I", out, fat_at(moved[i]), moved[i + 1] if i + 1 < n else 0xFFFFFFFE)
    struct.pack_into("<I", out, entry + 116, moved[0])
    open(sys.argv[2], "wb").write(out)
EOF
fi

"$PY" - "$WORK" "$BENCH" "$ROWS" "$SHAPE" <<'EOF'
import os, shutil, statistics, subprocess, sys, time
work, bench, rows, shape = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
cpus = os.environ.get("XLS_COMPARE_CPUS", "0,1")
pin = ["taskset", "-c", cpus] if shutil.which("taskset") else []
XLRD = ("import sys, xlrd\n"
        "sh = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
        "n = 0\n"
        "for r in range(sh.nrows):\n"
        "    for c in range(sh.ncols):\n"
        "        sh.cell_value(r, c)\n"
        "        n += 1\n"
        "print(n)\n")

# Seconds and peak memory (KiB) of one whole process.
def run(cmd, env=None):
    t = time.perf_counter()
    p = subprocess.Popen(pin + cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    elapsed = time.perf_counter() - t
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        raise SystemExit("%s exited with %d" % (cmd[0], p.returncode))
    return elapsed, usage.ru_maxrss

print("load average before: %.2f %.2f %.2f on %d cores%s" % (os.getloadavg() + (os.cpu_count(),) +
      ((", runs pinned to cores " + cpus) if pin else ", runs not pinned",)))
print("%-11s %-8s %6s %9s %9s %9s %9s %8s %8s %9s %9s" % (
    "written by", "sheet", "rows", "ours min", "ours med", "xlrd min", "xlrd med", "ratio min",
    "ratio med", "ours KiB", "xlrd KiB"))
for label, name in (("xlwt", "xlwt.xls"), ("LibreOffice", "lo/xlwt.xls"),
                    ("scattered", "scattered.xls")):
    path = os.path.join(work, name)
    if not os.path.exists(path):
        continue
    env = dict(os.environ, XLS_BENCH_FILE=path)
    ours, xlrd = [], []
    for _ in range(4):
        ours.append(run([bench, "--benchmark_filter=BM_XlsReadFile"], env))
        xlrd.append(run(["/usr/bin/python3", "-c", XLRD, path]))
    om, xm = min(t for t, _ in ours), min(t for t, _ in xlrd)
    omed, xmed = statistics.median(t for t, _ in ours), statistics.median(t for t, _ in xlrd)
    print("%-11s %-8s %6d %9.3f %9.3f %9.3f %9.3f %7.1fx %7.1fx %9d %9d" %
          (label, shape, rows, om, omed, xm, xmed, xm / om, xmed / omed,
           max(k for _, k in ours), max(k for _, k in xlrd)))
print("load average after: %.2f %.2f %.2f" % os.getloadavg())
EOF
