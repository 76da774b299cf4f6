# Sourced by the build scripts: how a build folder is configured, and the one
# clang build with AddressSanitizer and UBSan that serves both the tests under
# the sanitizers (scripts/test.sh --sanitize) and the libFuzzer harnesses
# (scripts/fuzz.sh), so that the tree is compiled once for both.

# tabulon_configure <build folder> <cmake arguments...>
# A new folder is laid out for Ninja when it is installed; a folder that is
# already configured keeps its generator.
# TABULON_UNITY=1 in the environment (CI sets it) compiles each target's
# sources in batches: a fresh build in well under the time, where a change to
# one source would rebuild its whole batch.
tabulon_configure() {
  local build="$1"
  shift
  local generator=() unity=()
  if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
  fi
  if [ "${TABULON_UNITY:-0}" = 1 ]; then unity=(-DTABULON_UNITY=ON); fi
  cmake -S . -B "$build" "${generator[@]}" "${unity[@]}" "$@" >/dev/null
}

# The sanitizer builds (AddressSanitizer with UBSan, and ThreadSanitizer) keep
# line tables only (-g1): their reports still name file and line, and the test
# programs build in well under half the time of full debug information. They
# are optimised lightly (-O1): the instrumented tests then run in about half
# the time, and the reports keep their stacks.
TABULON_SANITIZER_DEBUG_FLAGS=(-DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1")
# The sanitizer builds run each test program as a few processes, each with its
# share of the cases (a failing case is still named in the output): an
# instrumented process takes about half a second to start, which over a
# thousand cases was a third of a test phase on two cores. The Release build
# keeps one process per case.
TABULON_SANITIZER_TEST_FLAGS=(-DTABULON_TEST_SHARDS=4)
TABULON_SANITIZE_BUILD=build-asan-clang
tabulon_configure_sanitize() {
  CC=clang CXX=clang++ tabulon_configure "$TABULON_SANITIZE_BUILD" -DCMAKE_BUILD_TYPE=Debug \
    "${TABULON_SANITIZER_DEBUG_FLAGS[@]}" "${TABULON_SANITIZER_TEST_FLAGS[@]}" -DTABULON_FUZZ=ON \
    -DTABULON_BENCH=OFF
}
