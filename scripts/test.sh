#!/usr/bin/env bash
# Installs what is needed, builds and runs every test with CTest.
#   scripts/test.sh              normal (Release) build in build/
#   scripts/test.sh --sanitize   Debug build with clang, AddressSanitizer and UBSan in
#                                build-asan-clang/ (which also builds the fuzz harnesses)
#   scripts/test.sh --tsan       ThreadSanitizer build (clang) of the libraries that share
#                                state between threads (the build lists them), in build-tsan-clang/
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
source scripts/build-common.sh

build=build
args=(-DCMAKE_BUILD_TYPE=Release)
tsan=0
sanitize=0
case "${1:-}" in
  --sanitize)
    build="$TABULON_SANITIZE_BUILD"
    sanitize=1
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ;;
  --tsan)
    # clang compiles the unoptimised, instrumented tree in well under the
    # time GCC takes, as for the AddressSanitizer build.
    build=build-tsan-clang
    export CC=clang CXX=clang++
    args=(-DCMAKE_BUILD_TYPE=Debug "${TABULON_SANITIZER_DEBUG_FLAGS[@]}"
          "${TABULON_SANITIZER_TEST_FLAGS[@]}" -DTABULON_BENCH=OFF
          -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_C_FLAGS=-fsanitize=thread
          -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread)
    export TSAN_OPTIONS=halt_on_error=1
    tsan=1
    ;;
  "") ;;
  *) echo "usage: $0 [--sanitize|--tsan]" >&2; exit 2 ;;
esac

jobs=$(nproc)
if [ "$sanitize" = 1 ]; then
  tabulon_configure_sanitize
else
  tabulon_configure "$build" "${args[@]}"
fi
if [ "$tsan" = 1 ]; then
  # The configure step lists the thread-shared libraries' test programs.
  mapfile -t lines < "$build/tsan-tests.txt"
  targets=(); prefixes=()
  for line in "${lines[@]}"; do
    [ -n "$line" ] || continue
    targets+=("${line%% *}"); prefixes+=("${line#* }")
  done
  echo "ThreadSanitizer pass: ${prefixes[*]}"
  cmake --build "$build" -j "$jobs" --target "${targets[@]}"
  ctest --test-dir "$build" --output-on-failure -j "$jobs" -R "^($(IFS='|'; echo "${prefixes[*]}"))/"
else
  cmake --build "$build" -j "$jobs"
  ctest --test-dir "$build" --output-on-failure -j "$jobs"
fi
