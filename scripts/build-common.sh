# Sourced by the build scripts: how a build folder is configured.

# tabulon_configure <build folder> <cmake arguments...>
# A new folder is laid out for Ninja when it is installed; a folder that is
# already configured keeps its generator.
tabulon_configure() {
  local build="$1"
  shift
  local generator=()
  if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
  fi
  cmake -S . -B "$build" "${generator[@]}" "$@" >/dev/null
}
