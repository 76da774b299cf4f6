#!/usr/bin/env bash
# Keeps the benchmarks and their compare scripts working: runs each on a small
# input in the Release build of scripts/test.sh (build/). The figures are
# printed, not judged; a script or program that fails fails this, and so does
# a compare script that ends without printing a figure (a number with its
# unit: a time, a size or a ratio), and a benchmark that reports an error of
# its own (the benchmark library prints it and still exits with 0); each is
# named.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build

# judged <what is wrong> <test of the output file> <program> [args...]: runs
# a compare script or benchmark program on a temporary folder of its own
# (TMPDIR), passing its output on, and fails naming it when it fails, when
# the test finds its output wrong, or when it leaves anything in that folder:
# its homes, workbooks and working copies go with it.
judged() {
  local wrong="$1" test="$2" out tmp left status=0
  shift 2
  out=$(mktemp)
  tmp=$(mktemp -d)
  TMPDIR="$tmp" "$@" | tee "$out" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "bench-smoke: $1 failed (status $status)" >&2
  elif ! "$test" "$out"; then
    echo "bench-smoke: $1 $wrong" >&2
    status=1
  fi
  left=$(ls -A "$tmp")
  if [ -n "$left" ]; then
    echo "bench-smoke: $1 left in the temporary folder: $(tr '\n' ' ' <<< "$left")" >&2
    status=1
  fi
  rm -rf "$tmp" "$out"
  return "$status"
}
prints_a_figure() { grep -Eq '[0-9](\.[0-9]+)? ?(x|s|ms|us|MB|MiB|KB|KiB|%)([^[:alnum:]]|$)' "$1"; }
reports_no_error() { ! grep -q 'ERROR OCCURRED' "$1"; }

# figure <script> [args...]: a compare script, which must print a figure.
figure() { judged "printed no figure" prints_a_figure "$@"; }
# checked <program> [args...]: a benchmark program, none of whose benchmarks
# may report an error.
checked() { judged "reported an error" reports_no_error "$@"; }

figure bench/xls_peer_compare.sh "$build" 500
figure bench/xls_peer_compare.sh "$build" 500 contacts
figure bench/xls_peer_compare.sh "$build" 500 addressbook
figure bench/vcard_compare.sh "$build" 1000 1
figure bench/xlsx_compare.sh "$build" 2000 1
figure bench/xlsx_import_compare.sh "$build" 2000 1
figure bench/xlsx_import_compare.sh "$build" 2000 1 oldengine
figure bench/import_rss.sh "$build" 2000 1
figure bench/startup_bench.sh "$build" 2
SHEET_BENCH_IMPORT_ROWS=1000 SHEET_BENCH_EXPORT_CONTACTS=1000 checked "$build"/bench/sheet_bench \
  --benchmark_filter='^BM_Sheet(XlsxImport|XlsExport|PhotoExport)|^BM_SheetPhotoImport/.*/rows:1000/'
checked "$build"/bench/ui_search_bench --benchmark_filter=AllContacts
figure bench/card_save_compare.sh "$build" 1 1000
figure bench/folder_compare.sh "$build" 500 1
OLDENGINE_INTERCHANGE_BENCH_CONTACTS=1000 figure bench/oldengine_compare.sh "$build"
checked "$build"/bench/oldengine_mapping_bench --benchmark_filter='BM_ImportCsvRowsNamingPhotos/photos:1000$'
checked "$build"/bench/oldengine_own_layout_bench --benchmark_filter='BM_OwnLayoutRenamedRowsFindNumberedPhotos/rows:1000$'
checked "$build"/bench/oldengine_translation_bench --benchmark_filter='/texts:45$'
UI_EXPORT_BENCH_CONTACTS=300 checked "$build"/bench/ui_export_bench
UI_IMPORT_BENCH_ROWS=300 checked "$build"/bench/ui_import_bench
WIFI_UPLOAD_BENCH_MB=4 checked "$build"/bench/ui_wifi_upload_bench
checked "$build"/bench/oldui_export_bench --benchmark_filter='/contacts:1000/'
checked "$build"/bench/oldui_import_bench --benchmark_filter='/rows:1000/'
# Every other benchmark program, and the benchmarks of vcard_bench, xls_bench
# and device_card_save_bench that their compare scripts leave out, each on a small input of its own (an environment
# variable for the size, or a filter on the smallest argument) and with a
# short minimum time where the library repeats a benchmark for it.
quick=--benchmark_min_time=0.01
CLOUD_TRANSFER_BENCH_MB=4 checked "$build"/bench/cloud_transfer_bench
COLLATION_BENCH_NAMES=2000 checked "$build"/bench/collation_bench "$quick"
CONTACT_JSON_BENCH_CONTACTS=1000 checked "$build"/bench/contact_json_bench "$quick"
CONTACT_MANAGER_BENCH_CONTACTS=1000 checked "$build"/bench/contact_manager_bench
CONTAINER_BENCH_CONTACTS=1000 BENCH_MIN_TIME=0.01 checked "$build"/bench/container_bench \
  --benchmark_filter='BM_FillContainer|BM_RegenDupNoContacts/1000/'
DEV_BRIDGE_BENCH_CONTACTS=1000 checked "$build"/bench/dev_bridge_bench
DEVICE_FOLDER_BENCH_CARDS=500 DEVICE_FOLDER_BENCH_LARGE_MB=1 checked "$build"/bench/device_folder_bench
checked "$build"/bench/device_save_run_bench --benchmark_filter='/1000/'
VCARD_BENCH_CONTACTS=1000 checked "$build"/bench/vcard_bench
checked "$build"/bench/device_card_save_bench --benchmark_filter='Note.*/5$' "$quick"
XLS_BENCH_ROWS=500 checked "$build"/bench/xls_bench "$quick"
DEVICE_STORE_BENCH_CONTACTS=1000 checked "$build"/bench/device_store_bench "$quick"
checked "$build"/bench/native_property_bench "$quick"
OLDENGINE_DEVICE_BENCH_CONTACTS=1000 checked "$build"/bench/oldengine_device_bench
OLDENGINE_DUPLICATES_BENCH_CONTACTS=1000 checked "$build"/bench/oldengine_duplicates_bench
OLDENGINE_INTERCHANGE_BENCH_CONTACTS=1000 checked "$build"/bench/oldengine_interchange_bench
SOURCE_SORT_BENCH_CONTACTS=1000 BENCH_MIN_TIME=0.01 checked "$build"/bench/source_sort_bench
UI_CELLS_BENCH_CONTACTS=2000 checked "$build"/bench/ui_cells_bench "$quick"
checked "$build"/bench/ui_delete_all_bench --benchmark_filter='/1000/'
UI_DUPLICATES_BENCH_SETS=100 checked "$build"/bench/ui_duplicates_bench --benchmark_filter='/100/'
UI_GROUP_CONTACTS_BENCH_MEMBERS=1000 checked "$build"/bench/ui_group_contacts_bench
UI_SOURCE_CONTACTS_BENCH_CONTACTS=1000 checked "$build"/bench/ui_source_contacts_bench
UI_SOURCE_MAIN_BENCH_CONTACTS=1000 checked "$build"/bench/ui_source_main_bench
VOCABULARY_BENCH_HEADERS=10000 checked "$build"/bench/vocabulary_bench "$quick"
WIFI_UPLOAD_BENCH_MB=4 checked "$build"/bench/wifi_upload_bench
