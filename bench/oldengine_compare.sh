#!/bin/sh
# Compares the old engine's interchange layouts with independent programs on
# this machine, on the same files, in one run:
#   - our Gmail CSV export of 100,000 generated contacts (a fifth with photos)
#     and our import of it, against Python's csv module reading every field of
#     that file and writing the rows back out;
#   - our vCard export and import, against python3-vobject reading every card
#     of our file (quoted-printable values allowed) and writing a card of its
#     own for each row of the CSV (names, birthday, phones, e-mail addresses,
#     organisation, note);
#   - files written by the other programs, imported by ours: the CSV written
#     by Python's csv module, that CSV re-saved by LibreOffice Calc, and the
#     vCard file written by vobject. Each import reports its time and how many
#     contacts it gave.
# Ours is oldengine_interchange_bench (Google Benchmark, best of its three
# iterations' mean); the Python steps are timed inside one process each.
# Usage: bench/oldengine_compare.sh [build dir, default build]
#   (a Release build with the oldengine_interchange_bench target)
# OLDENGINE_COMPARE_SKIP_LO=1 leaves out the LibreOffice re-save.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
BENCH="$BUILD/bench/oldengine_interchange_bench"
PY=/usr/bin/python3
[ -x "$BENCH" ] || { echo "missing $BENCH (build the oldengine_interchange_bench target in Release)" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/ours" "$WORK/lo"

echo "== ours: export and import of our own files"
OLDENGINE_BENCH_OUT="$WORK/ours" "$BENCH" --benchmark_out="$WORK/ours.json" \
    --benchmark_out_format=json > /dev/null 2> "$WORK/ours.log" || { tail -5 "$WORK/ours.log" >&2; exit 1; }

echo "== Python csv and python3-vobject on our files (and their own copies)"
"$PY" - "$WORK" > "$WORK/python.txt" <<'EOF'
import csv, sys, time
import vobject
work = sys.argv[1]

t = time.perf_counter()
rows = []
fields = 0
with open(work + "/ours/contacts.csv", newline="", encoding="utf-8-sig") as f:
    for row in csv.reader(f):
        rows.append(row)
        fields += len(row)
print("csv_read %.3f %d %d" % (time.perf_counter() - t, len(rows) - 1, fields))
t = time.perf_counter()
with open(work + "/python.csv", "w", newline="", encoding="utf-8") as f:
    csv.writer(f).writerows(rows)
print("csv_write %.3f %d" % (time.perf_counter() - t, len(rows) - 1))

t = time.perf_counter()
with open(work + "/ours/contacts.vcf", encoding="utf-8") as f:
    cards = sum(1 for _ in vobject.readComponents(f, allowQP=True))
print("vobject_read %.3f %d" % (time.perf_counter() - t, cards))

# vobject's own cards, one per CSV row.
header = {name: i for i, name in enumerate(rows[0])}
def col(row, name):
    i = header.get(name)
    return row[i] if i is not None and i < len(row) else ""
t = time.perf_counter()
with open(work + "/vobject.vcf", "w", encoding="utf-8") as f:
    for row in rows[1:]:
        card = vobject.vCard()
        given, family = col(row, "Given Name"), col(row, "Family Name")
        card.add("n").value = vobject.vcard.Name(family=family, given=given)
        card.add("fn").value = col(row, "Name") or (given + " " + family).strip() or "-"
        if col(row, "Birthday"):
            card.add("bday").value = col(row, "Birthday")
        for n in (1, 2, 3):
            if col(row, "Phone %d - Value" % n):
                tel = card.add("tel")
                tel.value = col(row, "Phone %d - Value" % n)
                tel.type_param = (col(row, "Phone %d - Type" % n) or "VOICE").upper()
        for n in (1, 2):
            if col(row, "E-mail %d - Value" % n):
                email = card.add("email")
                email.value = col(row, "E-mail %d - Value" % n)
                email.type_param = "INTERNET"
        if col(row, "Organization 1 - Name"):
            card.add("org").value = [col(row, "Organization 1 - Name")]
        if col(row, "Notes"):
            card.add("note").value = col(row, "Notes")
        f.write(card.serialize())
print("vobject_write %.3f %d" % (time.perf_counter() - t, len(rows) - 1))
EOF

if [ "${OLDENGINE_COMPARE_SKIP_LO:-0}" != 1 ] && command -v soffice > /dev/null 2>&1; then
    echo "== LibreOffice Calc re-saves the Python CSV"
    # 44,34,76,1: comma, double quote, UTF-8, from the first line.
    soffice -env:UserInstallation="file://$WORK/lo-profile" --headless \
        --infilter='Text - txt - csv (StarCalc):44,34,76,1' \
        --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1' --outdir "$WORK/lo" "$WORK/python.csv" \
        > /dev/null 2>&1 || true
else
    echo "(LibreOffice re-save left out)"
fi

echo "== ours: import of the files the other programs wrote"
run_import() {  # label, filter, variable, file
    [ -f "$4" ] || return 0
    env "$3=$4" "$BENCH" --benchmark_filter="$2" --benchmark_out="$WORK/import-$1.json" \
        --benchmark_out_format=json > /dev/null 2> "$WORK/import-$1.log" || { tail -5 "$WORK/import-$1.log" >&2; exit 1; }
}
run_import python-csv 'BM_GmailCsvImport' OLDENGINE_BENCH_CSV "$WORK/python.csv"
run_import libreoffice-csv 'BM_GmailCsvImport' OLDENGINE_BENCH_CSV "$WORK/lo/python.csv"
run_import vobject-vcf 'BM_VcardImport' OLDENGINE_BENCH_VCF "$WORK/vobject.vcf"

"$PY" - "$WORK" <<'EOF'
import glob, json, os, sys
work = sys.argv[1]

def bench(path):
    out = {}
    for b in json.load(open(path))["benchmarks"]:
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        out[b["name"].split("/")[0]] = (b["real_time"] * scale, b)
    return out

ours = bench(os.path.join(work, "ours.json"))
py = {}
for line in open(os.path.join(work, "python.txt")):
    name, *values = line.split()
    py[name] = values

def row(what, ours_s, peer, peer_s, note=""):
    print("%-34s ours %8.3f s   %-16s %8.3f s   ratio %5.1fx  %s" % (what, ours_s, peer, peer_s, peer_s / ours_s, note))

size = os.path.getsize(os.path.join(work, "ours", "contacts.csv")) / 1048576
row("Gmail CSV write, 100,000 contacts", ours["BM_GmailCsvExport"][0], "csv.writer", float(py["csv_write"][0]),
    "(ours builds every row from the device store; %.1f MiB)" % size)
row("Gmail CSV read of our file", ours["BM_GmailCsvImport"][0], "csv.reader", float(py["csv_read"][0]),
    "(ours makes %d contacts; csv.reader splits %s fields of %s rows)" %
    (ours["BM_GmailCsvImport"][1].get("records", 0), py["csv_read"][2], py["csv_read"][1]))
size = os.path.getsize(os.path.join(work, "ours", "contacts.vcf")) / 1048576
row("vCard write, 100,000 contacts", ours["BM_VcardExport"][0], "vobject", float(py["vobject_write"][0]),
    "(%.1f MiB with photos; vobject writes text fields only)" % size)
row("vCard read of our file", ours["BM_VcardImport"][0], "vobject", float(py["vobject_read"][0]),
    "(ours makes %d contacts, vobject parses %s cards)" % (ours["BM_VcardImport"][1].get("records", 0),
                                                         py["vobject_read"][1]))
print()
print("%-34s %10s %10s %14s" % ("imported by ours, written by", "seconds", "contacts", "peak RSS MiB"))
for label, written in (("python-csv", "Python csv"), ("libreoffice-csv", "LibreOffice Calc (CSV)"),
                       ("vobject-vcf", "python3-vobject (vCard)")):
    path = os.path.join(work, "import-%s.json" % label)
    if not os.path.exists(path):
        print("%-34s %10s" % (written, "(no file)"))
        continue
    (seconds, b), = bench(path).values()
    print("%-34s %10.3f %10d %14.1f" % (written, seconds, b.get("records", 0), b.get("peak_rss_MiB", 0)))
EOF
