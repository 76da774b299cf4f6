#!/usr/bin/env bash
# Cold start of the executable to its first shown window, whole process,
# beside an empty Qt 6 window of the same size (build/bench/startup_empty_window)
# and the same window showing one line of text (startup_empty_window --text:
# the font configuration and a font loaded, which any window with text needs
# and an empty one does not): the three are started in turn, each run on a
# fresh home, headless (the
# offscreen platform), and timed from the spawn until the window has been
# painted (the line each prints then, read as it arrives; the executable
# prints it when TABULON_ANNOUNCE_WINDOW is set, and TABULON_QUIT_WHEN_SHOWN
# ends it there). The peak resident memory of each run comes from
# /usr/bin/time, with the CPU time (user + system) of the whole process, which
# ends at its window: on a loaded machine the figure that the other
# processes' share of the cores leaves alone. Each program also prints, on
# its window line, the CPU time its main thread had used by then. Pinned to
# two cores (STARTUP_CORES, default 2,3) when taskset is there.
#   bench/startup_bench.sh [build-folder] [runs]
set -euo pipefail
build=${1:-build}
runs=${2:-10}
exe="$build/app/tabulon"
empty="$build/bench/startup_empty_window"
[ -x "$exe" ] || { echo "no $exe: build the tabulon target first" >&2; exit 1; }
[ -x "$empty" ] || { echo "no $empty: build the startup_empty_window target first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "no /usr/bin/time (Debian package time)" >&2; exit 1; }
pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "${STARTUP_CORES:-2,3}"); fi

# Every run's home, runtime folder and memory figure live in one working
# folder under the temporary folder, removed however the script ends.
work=$(mktemp -d "${TMPDIR:-/tmp}/tabulon-startup-XXXXXX")
trap 'rm -rf "$work"' EXIT

# One start of "$@": prints "milliseconds kilobytes cpu-milliseconds
# at-window-cpu main-thread-cpu"; fails when the program shows no window.
start_once() {
  local run home runtime mem start shown
  run=$(mktemp -d "$work/run-XXXXXX")
  home="$run/home" runtime="$run/runtime" mem="$run/time"
  mkdir -m 700 "$home" "$runtime"
  start=$EPOCHREALTIME
  # The reader takes every line the program prints (the executable goes on
  # after the announcement), so that it never writes into a closed pipe, and
  # notes the time at which the announcement arrived.
  shown=$(QT_QPA_PLATFORM=offscreen TABULON_HOME="$home" XDG_RUNTIME_DIR="$runtime" TMPDIR="$run" \
        TABULON_ANNOUNCE_WINDOW=1 TABULON_QUIT_WHEN_SHOWN=1 \
        "${pin[@]}" /usr/bin/time -f "%M %U %S" -o "$mem" "$@" 2>/dev/null | {
    at=
    while IFS= read -r line; do
      if [ -z "$at" ] && [[ $line == *"window shown"* ]]; then
        at=$EPOCHREALTIME
        # The CPU time the program had used when its window showed: the
        # process's and its main thread's (milliseconds).
        cpu=$(sed -n 's/.* cpu=\([0-9.]*\) main_cpu=\([0-9.]*\).*/\1 \2/p' <<< "$line")
      fi
    done
    # Nothing at all when no window showed.
    [ -z "$at" ] || echo "$at ${cpu:-0 0}"
  })
  local kb user sys at_cpu main_cpu
  read -r kb user sys < <(tail -1 "$mem" 2>/dev/null) || true
  read -r shown at_cpu main_cpu <<< "$shown" || true
  rm -rf "$run"
  if [ -z "$shown" ] || [ -z "$kb" ]; then
    echo "$1: no window" >&2
    return 1
  fi
  # Microseconds, whatever the decimal mark of the locale.
  echo "$(( (${shown//[.,]/} - ${start//[.,]/}) / 1000 )) $kb $(awk -v u="${user/,/.}" -v s="${sys/,/.}" 'BEGIN{printf "%d", (u + s) * 1000}') ${at_cpu%.*} ${main_cpu%.*}"
}

# "min / median" of a column of numbers.
min_median() {
  sort -n | awk '{a[NR]=$1} END {m=(NR%2) ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2); print a[1] " / " m}'
}

ours=() theirs=() texts=()
for _ in $(seq 1 "$runs"); do
  run=$(start_once "$exe") || exit 1
  ours+=("$run")
  run=$(start_once "$empty") || exit 1
  theirs+=("$run")
  run=$(start_once "$empty" --text) || exit 1
  texts+=("$run")
done
load=$(cut -d' ' -f1-3 /proc/loadavg)
ms_ours=$(printf '%s\n' "${ours[@]}" | cut -d' ' -f1 | min_median)
ms_empty=$(printf '%s\n' "${theirs[@]}" | cut -d' ' -f1 | min_median)
kb_ours=$(printf '%s\n' "${ours[@]}" | cut -d' ' -f2 | min_median)
kb_empty=$(printf '%s\n' "${theirs[@]}" | cut -d' ' -f2 | min_median)
cpu_ours=$(printf '%s\n' "${ours[@]}" | cut -d' ' -f3 | min_median)
cpu_empty=$(printf '%s\n' "${theirs[@]}" | cut -d' ' -f3 | min_median)
main_ours=$(printf '%s\n' "${ours[@]}" | cut -d' ' -f5 | min_median)
main_empty=$(printf '%s\n' "${theirs[@]}" | cut -d' ' -f5 | min_median)
ms_text=$(printf '%s\n' "${texts[@]}" | cut -d' ' -f1 | min_median)
kb_text=$(printf '%s\n' "${texts[@]}" | cut -d' ' -f2 | min_median)
cpu_text=$(printf '%s\n' "${texts[@]}" | cut -d' ' -f3 | min_median)
main_text=$(printf '%s\n' "${texts[@]}" | cut -d' ' -f5 | min_median)
# "a / b" over "c / d" as "a/c x / b/d x".
ratio_of() { printf '%s\n%s\n' "$1" "$2" | awk -F' / ' 'NR==1{a=$1;b=$2} NR==2{printf "%.2fx / %.2fx", a/$1, b/$2}'; }
ratio=$(ratio_of "$ms_ours" "$ms_empty")
where="unpinned"
[ ${#pin[@]} -gt 0 ] && where="cores ${STARTUP_CORES:-2,3}"
echo "startup to first shown window, fresh home, offscreen, $where, $runs runs each, load $load"
echo "  tabulon:      min / median ${ms_ours} ms, CPU ${cpu_ours} ms, peak RSS ${kb_ours} KiB, main thread's CPU to the window ${main_ours} ms"
echo "  empty window: min / median ${ms_empty} ms, CPU ${cpu_empty} ms, peak RSS ${kb_empty} KiB, main thread's CPU to the window ${main_empty} ms"
echo "  one line of text: min / median ${ms_text} ms, CPU ${cpu_text} ms, peak RSS ${kb_text} KiB, main thread's CPU to the window ${main_text} ms"
echo "  tabulon / empty window: ${ratio}"
echo "  tabulon / empty window, CPU: $(ratio_of "$cpu_ours" "$cpu_empty")"
echo "  tabulon / one line of text: $(ratio_of "$ms_ours" "$ms_text")"
