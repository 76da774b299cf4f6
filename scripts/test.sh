#!/usr/bin/env bash
# Installs what is needed, builds and runs every test with CTest.
#   scripts/test.sh              normal (Release) build in build/
#   scripts/test.sh --sanitize   Debug build with AddressSanitizer and UBSan in build-asan/
#   scripts/test.sh --tsan       ThreadSanitizer build of the libraries whose tables,
#                                queues and jobs are shared between threads, in build-tsan/
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

build=build
args=(-DCMAKE_BUILD_TYPE=Release)
targets=()
case "${1:-}" in
  --sanitize)
    build=build-asan
    args=(-DCMAKE_BUILD_TYPE=Debug -DTABULON_SANITIZE=ON -DTABULON_BENCH=OFF)
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ;;
  --tsan)
    build=build-tsan
    args=(-DCMAKE_BUILD_TYPE=Debug -DTABULON_BENCH=OFF
          -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_C_FLAGS=-fsanitize=thread
          -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread)
    targets=(tabulon_platform_native_tests tabulon_vocabulary_tests tabulon_platform_foundation_tests
             tabulon_formats_tasks_tests tabulon_formats_sheet_tests tabulon_platform_contacts_tests
             tabulon_services_tests)
    export TSAN_OPTIONS=halt_on_error=1
    ;;
  "") ;;
  *) echo "usage: $0 [--sanitize|--tsan]" >&2; exit 2 ;;
esac

jobs=$(nproc)
cmake -S . -B "$build" "${args[@]}" >/dev/null
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$build" -j "$jobs" --target "${targets[@]}"
  ctest --test-dir "$build" --output-on-failure -j "$jobs" -R '^(platform_native|vocabulary|platform_foundation|formats_tasks|formats_sheet|platform_contacts|services)/'
else
  cmake --build "$build" -j "$jobs"
  ctest --test-dir "$build" --output-on-failure -j "$jobs"
fi
