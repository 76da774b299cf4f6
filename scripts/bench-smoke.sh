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
checked "$build"/bench/sheet_bench --benchmark_filter='BM_SheetPhotoImport/.*/rows:1000/'
checked "$build"/bench/ui_search_bench --benchmark_filter=AllContacts
figure bench/card_save_compare.sh "$build" 1 1000
figure bench/folder_compare.sh "$build" 500 1
checked "$build"/bench/oldengine_mapping_bench --benchmark_filter='BM_ImportCsvRowsNamingPhotos/photos:1000$'
checked "$build"/bench/oldengine_own_layout_bench --benchmark_filter='BM_OwnLayoutRenamedRowsFindNumberedPhotos/rows:1000$'
checked "$build"/bench/oldengine_translation_bench --benchmark_filter='/texts:45$'
UI_EXPORT_BENCH_CONTACTS=300 checked "$build"/bench/ui_export_bench
UI_IMPORT_BENCH_ROWS=300 checked "$build"/bench/ui_import_bench
WIFI_UPLOAD_BENCH_MB=4 checked "$build"/bench/ui_wifi_upload_bench
checked "$build"/bench/oldui_export_bench --benchmark_filter='/contacts:1000/'
checked "$build"/bench/oldui_import_bench --benchmark_filter='/rows:1000/'
