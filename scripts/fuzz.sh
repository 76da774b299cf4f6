#!/usr/bin/env bash
# Fuzzes the readers: builds the libFuzzer harnesses of fuzz/ with clang,
# AddressSanitizer and UBSan in the sanitizer build that scripts/test.sh
# --sanitize uses too (build-asan-clang/, see scripts/build-common.sh) and runs
# each for the given number of seconds, starting from seeds made of
# tests/fixtures (and fuzz/seeds).
#   scripts/fuzz.sh [seconds-per-harness]     (default 60)
# New inputs that reach new code are kept in <build>/corpus/<harness>/; a
# crash, hang or memory blow-up leaves its input in <build>/findings/ and
# fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
scripts/install-deps.sh
source scripts/build-common.sh

build="$TABULON_SANITIZE_BUILD"
jobs=$(nproc)
tabulon_configure_sanitize
harnesses=(xls_fuzz xlsx_package_fuzz xlsx_sheet_fuzz vcard_fuzz csv_fuzz plist_fuzz prefs_fuzz
           detail_json_fuzz import_task_fuzz image_fuzz cloud_answer_fuzz wifi_request_fuzz
           old_wifi_request_fuzz wifi_multipart_fuzz oldengine_fuzz dev_folder_fuzz oldarchive_fuzz
           oldfieldsmap_fuzz)
cmake --build "$build" -j "$jobs" --target "${harnesses[@]}"

# Seeds, made afresh from the fixtures each run.
seeds="$build/seeds"
rm -rf "$seeds"
for h in "${harnesses[@]}"; do mkdir -p "$seeds/$h" "$build/corpus/$h"; done
fx=tests/fixtures
cp "$fx"/xls/*.xls "$fx"/sheet/*.xls "$seeds/xls_fuzz/"
cp "$fx"/xlsx/*.xlsx "$fx"/sheet/*.xlsx "$seeds/xlsx_package_fuzz/"
cp "$fx"/vcard/*.vcf "$seeds/vcard_fuzz/"
cp "$fx"/csv/*.csv "$seeds/csv_fuzz/"
cp "$fx"/plist/*.plist "$seeds/plist_fuzz/"
cp fuzz/seeds/prefs/* "$seeds/prefs_fuzz/"
cp fuzz/seeds/detail_json/* "$seeds/detail_json_fuzz/"
cp "$fx"/xls/*.png "$fx"/xls/*.jpg "$fx"/xlsx/*.png fuzz/seeds/image/* "$seeds/image_fuzz/"
cp fuzz/seeds/cloud_answer/* "$seeds/cloud_answer_fuzz/"
cp fuzz/seeds/wifi_request/* "$seeds/wifi_request_fuzz/"
# The old version's pages: the first byte picks the page (0 upload, 1 export).
cp fuzz/seeds/old_wifi_request/* "$seeds/old_wifi_request_fuzz/"
cp fuzz/seeds/wifi_multipart/* "$seeds/wifi_multipart_fuzz/"
cp "$fx"/vcard/*.vcf fuzz/seeds/dev_folder/* "$seeds/dev_folder_fuzz/"
# The XML parts of the fixture workbooks, for the XML harness; the import
# task's inputs carry the kind in their first byte (0 .zip, 1 .xlsx, 2 .xls),
# and so do the old version's (0 vCard, 1 Gmail CSV, 2 Outlook CSV, 3 .xls,
# 4 .xlsx, 5 Outlook .xls, 6 contact archive, 7 column map archive,
# 8 settings file).
/usr/bin/python3 - "$fx" "$seeds" <<'PY'
import glob, os, sys, zipfile
fx, seeds = sys.argv[1], sys.argv[2]
n = 0
for book in sorted(glob.glob(fx + "/xlsx/*.xlsx") + glob.glob(fx + "/sheet/*.xlsx")):
    try:
        with zipfile.ZipFile(book) as z:
            for name in z.namelist():
                if name.endswith(".xml") and ("worksheets/" in name or "sharedStrings" in name
                                              or "styles" in name or "workbook" in name):
                    n += 1
                    with open(os.path.join(seeds, "xlsx_sheet_fuzz", "part%03d.xml" % n), "wb") as f:
                        f.write(z.read(name))
    except (zipfile.BadZipFile, KeyError, OSError):
        pass
for kind, pattern in ((0, "/sheet/*.zip"), (1, "/sheet/*.xlsx"), (2, "/sheet/*.xls"),
                      (2, "/xls/*.xls")):
    for path in sorted(glob.glob(fx + pattern)):
        with open(path, "rb") as f:
            data = f.read()
        out = os.path.join(seeds, "import_task_fuzz", "%d_%s" % (kind, os.path.basename(path)))
        with open(out, "wb") as f:
            f.write(bytes([kind]) + data)
old = [(0, "/vcard/*.vcf"), (1, "/interchange/gmail_*.csv"), (1, "/csv/*.csv"),
       (2, "/interchange/outlook_*.csv"), (3, "/sheet/*.xls"), (4, "/sheet/contacts_*.xlsx"),
       (5, "/interchange/outlook_*.xls"), (8, "/plist/*.plist")]
for kind, pattern in old:
    for path in sorted(glob.glob(fx + pattern)):
        with open(path, "rb") as f:
            data = f.read()
        out = os.path.join(seeds, "oldengine_fuzz", "%d_%s" % (kind, os.path.basename(path)))
        with open(out, "wb") as f:
            f.write(bytes([kind]) + data)
# The import with a column map: the first byte picks the reader (0 CSV,
# 1 .xlsx, 2 .xls).
for kind, pattern in ((0, "/csv/*.csv"), (0, "/interchange/*.csv"), (1, "/sheet/contacts_*.xlsx"),
                      (1, "/xlsx/*.xlsx"), (2, "/sheet/*.xls"), (2, "/interchange/*.xls")):
    for path in sorted(glob.glob(fx + pattern))[:8]:
        with open(path, "rb") as f:
            data = f.read()
        out = os.path.join(seeds, "oldfieldsmap_fuzz", "%d_%s" % (kind, os.path.basename(path)))
        with open(out, "wb") as f:
            f.write(bytes([kind]) + data)
for kind, text in ((6, b'{"firstName":"Ann","lastName":"Lee","phones":[{"label":"mobile","value":"+1 555"}]}'),
                   (7, b'{"mapType":2,"fieldLabel":5,"mapToField":3,"columnHeader":"Mobile"}')):
    with open(os.path.join(seeds, "oldengine_fuzz", "%d_archive.json" % kind), "wb") as f:
        f.write(bytes([kind]) + text)
PY
# The old import's archives: the first byte picks the password (1 "pw", 0
# none); the fixture archives, and small ones with climbing names under either
# separator, link entries and entries encrypted with the zip format's
# traditional encryption.
/usr/bin/python3 - "$fx" "$seeds/oldarchive_fuzz" <<'PY'
import glob, io, os, struct, sys, zipfile, zlib
fx, out = sys.argv[1], sys.argv[2]
def save(name, flag, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([flag]) + data)
for path in sorted(glob.glob(fx + "/sheet/*.zip") + glob.glob(fx + "/xlsx/*.xlsx")[:4]):
    with open(path, "rb") as f:
        save("0_" + os.path.basename(path), 0, f.read())
def plain(entries):
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text, link in entries:
            i = zipfile.ZipInfo(name)
            if link:
                i.external_attr = 0o120777 << 16
                i.create_system = 3
            z.writestr(i, text)
    return b.getvalue()
csv = b"Name,Given Name\nA B,A\n"
save("0_climb_backslash.zip", 0, plain([("contacts.csv", csv, False), ("..\\..\\..\\x.csv", csv, False)]))
save("0_climb_mixed.zip", 0, plain([("sub\\deeper/..\\..\\..\\..\\x.csv", csv, False)]))
save("0_folders.zip", 0, plain([("a\\", b"", False), ("a\\b\\contacts.csv", csv, False)]))
save("0_link.zip", 0, plain([("contacts.csv", b"/etc/passwd", True)]))
# Traditional encryption of stored entries (the check byte is the CRC's top byte).
def crypt_keys(password):
    k = [0x12345678, 0x23456789, 0x34567890]
    def update(k, c):
        k[0] = zlib.crc32(bytes([c]), k[0] ^ 0xFFFFFFFF) ^ 0xFFFFFFFF
        k[1] = (k[1] + (k[0] & 0xFF)) & 0xFFFFFFFF
        k[1] = (k[1] * 134775813 + 1) & 0xFFFFFFFF
        k[2] = zlib.crc32(bytes([k[1] >> 24]), k[2] ^ 0xFFFFFFFF) ^ 0xFFFFFFFF
    for c in password:
        update(k, c)
    return k, update
def encrypt(password, plain_bytes, check):
    k, update = crypt_keys(password)
    res = bytearray()
    for c in bytes(11) + bytes([check]) + plain_bytes:
        t = (k[2] | 2) & 0xFFFF
        res.append(c ^ (((t * (t ^ 1)) >> 8) & 0xFF))
        update(k, c)
    return bytes(res)
def encrypted(entries, password=b"pw"):
    body, central = b"", b""
    for name, data in entries:
        n = name.encode()
        crc = zlib.crc32(data)
        enc = encrypt(password, data, crc >> 24)
        local = struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, 1, 0, 0, 0, crc, len(enc), len(data), len(n), 0)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 20, 20, 1, 0, 0, 0, crc, len(enc),
                               len(data), len(n), 0, 0, 0, 0, 0, len(body)) + n
        body += local + n + enc
    end = struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, len(entries), len(entries), len(central), len(body), 0)
    return body + central + end
save("1_encrypted.zip", 1, encrypted([("contacts.csv", csv)]))
save("1_encrypted_climb.zip", 1, encrypted([("contacts.csv", csv), ("..\\..\\..\\x.csv", csv)]))
save("1_encrypted_folders.zip", 1, encrypted([("a\\b\\..\\..\\..\\x.csv", csv)]))
PY

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/findings" "$build/logs"
# One harness per core at a time (libFuzzer runs on one thread); the
# results are printed in the harnesses' order once all have run.
fuzz_one() {
  local h="$1" log="$build/logs/$1.log"
  # -rss_limit_mb and -timeout turn a memory blow-up or a hang into a finding.
  if "$build/fuzz/$h" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
       -artifact_prefix="$build/findings/$h-" -print_final_stats=1 \
       "$build/corpus/$h" "$seeds/$h" >"$log" 2>&1; then
    echo 0 >"$build/logs/$h.status"
  else
    echo 1 >"$build/logs/$h.status"
  fi
}
running=0
for h in "${harnesses[@]}"; do
  rm -f "$build/logs/$h.status"
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$h" &
  running=$((running + 1))
done
wait
passed=0
failed=0
for h in "${harnesses[@]}"; do
  log="$build/logs/$h.log"
  if [ "$(cat "$build/logs/$h.status" 2>/dev/null)" = 0 ]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "fuzz $h: ${runs:-?} inputs in ${seconds}s, no finding"
    passed=$((passed + 1))
  else
    echo "fuzz $h: FINDING (input in $build/findings/, log $log)"
    grep -E "ERROR|SUMMARY|runtime error|Test unit written" "$log" | head -20 || true
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
