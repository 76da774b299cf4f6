#!/usr/bin/env bash
# Cold start of the executable to its first shown window, whole process:
# each run starts build/app/tabulon on a fresh home, headless (the offscreen
# platform, or the display given with --display), and times from the spawn
# until the window has been painted (the line the executable prints when
# TABULON_ANNOUNCE_WINDOW is set, read as it arrives); TABULON_QUIT_WHEN_SHOWN
# ends it there.
#   bench/startup_bench.sh [build-folder] [runs]
set -euo pipefail
build=${1:-build}
runs=${2:-10}
exe="$build/app/tabulon"
[ -x "$exe" ] || { echo "no $exe: build the tabulon target first" >&2; exit 1; }
times=()
for i in $(seq 1 "$runs"); do
  home=$(mktemp -d /tmp/tabulon-startup-XXXXXX)
  start=$EPOCHREALTIME
  # The reader takes every line the executable prints (it goes on after the
  # announcement), so that the executable never writes into a closed pipe, and
  # notes the time at which the announcement arrived.
  shown=$(QT_QPA_PLATFORM=offscreen TABULON_HOME="$home" TABULON_ANNOUNCE_WINDOW=1 TABULON_QUIT_WHEN_SHOWN=1 \
        "$exe" 2>/dev/null | {
    at=
    while IFS= read -r line; do
      if [ -z "$at" ] && [[ $line == *"window shown"* ]]; then at=$EPOCHREALTIME; fi
    done
    echo "$at"
  })
  rm -rf "$home"
  [ -n "$shown" ] || { echo "run $i: no window" >&2; exit 1; }
  # Microseconds, whatever the decimal mark of the locale.
  times+=("$(( (${shown//[.,]/} - ${start//[.,]/}) / 1000 ))")
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
median=$(echo "$sorted" | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2)}')
echo "startup to first shown window, fresh home, offscreen: median ${median} ms, min $(echo "$sorted" | head -1) ms, max $(echo "$sorted" | tail -1) ms over $runs runs"
