#!/usr/bin/env bash
# The resident memory of a process before and after it imports an .xlsx of
# synthetic contacts (written by openpyxl) as a new address book that is not
# opened: the workbook read, its contacts stored in a local store that stays
# open, everything of the import released. Each run is its own process.
#
#   bench/import_rss.sh [release-build-dir] [contacts] [runs]
#   (defaults: build, 100000, 3)
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
case "$build" in /*) ;; *) build="$here/$build" ;; esac
rows="${2:-100000}"
runs="${3:-3}"
bench="$build/bench/sheet_bench"
[ -x "$bench" ] || { echo "no $bench: build the sheet_bench target in Release first" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/import_rss_XXXXXX")"
trap 'rm -rf "$work"' EXIT
export SHEET_BENCH_DIR="$work" SHEET_BENCH_IMPORT_ROWS="$rows"

once() {
    "$bench" --benchmark_filter='BM_SheetXlsxImportStoredRss' --benchmark_format=json \
        2>"$work/run.log" >"$work/run.json" || { tail -5 "$work/run.log" >&2; exit 1; }
    /usr/bin/python3 - "$work/run.json" <<'PY'
import json, sys
b = json.load(open(sys.argv[1]))["benchmarks"][0]
if b.get("error_occurred"):
    sys.exit("import: " + b.get("error_message", "failed"))
print("%d contacts: RSS before %.1f MB, after %.1f MB (kept %.1f MB), peak %.1f MB, %.1f s"
      % (b["contacts"], b["rss_before_MB"], b["rss_after_MB"], b["rss_kept_MB"], b["peak_rss_MB"],
         b["real_time"] / 1000.0))
PY
}

echo "writing $rows contacts with openpyxl ..."
once >/dev/null  # writes the workbook (and imports it once)
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for _ in $(seq "$runs"); do once; done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
