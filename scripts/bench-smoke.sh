#!/usr/bin/env bash
# Keeps the benchmarks and their compare scripts working: runs each on a small
# input in the Release build of scripts/test.sh (build/). The figures are
# printed, not judged; a script or program that fails fails this.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
bench/xls_peer_compare.sh "$build" 500
bench/vcard_compare.sh "$build" 1000 1
bench/xlsx_compare.sh "$build" 2000 1
bench/xlsx_import_compare.sh "$build" 2000 1
bench/xlsx_import_compare.sh "$build" 2000 1 oldengine
bench/import_rss.sh "$build" 2000 1
"$build"/bench/sheet_bench --benchmark_filter='BM_SheetPhotoImport/.*/rows:1000/'
"$build"/bench/ui_search_bench --benchmark_filter=AllContacts
UI_EXPORT_BENCH_CONTACTS=300 "$build"/bench/ui_export_bench
WIFI_UPLOAD_BENCH_MB=4 "$build"/bench/ui_wifi_upload_bench
"$build"/bench/oldui_export_bench --benchmark_filter='/contacts:1000/'
"$build"/bench/oldui_import_bench --benchmark_filter='/rows:1000/'
