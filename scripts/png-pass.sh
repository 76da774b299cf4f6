#!/usr/bin/env bash
# The PNG passes of one screen test program: runs it once per window size and
# theme, each run on its own, so that every state its tests check is saved at
# the tests' own window size and at 1280x800, in the light and in the night
# theme, without switching size or theme between a test's steps:
#
#   <root>/default-light/<set>/<state>.png     <root>/default-night/<set>/<state>.png
#   <root>/1280x800-light/<set>/<state>.png    <root>/1280x800-night/<set>/<state>.png
#
# One state has the same file name in the four folders (ScreenDriver::ShotPass).
# The first set is the normal test run's: its cases draw at their own window
# size in the light theme and save there (the build gives them
# TABULON_SHOT_DIR), where a crash, a failed assertion or a contrast line
# fails the case itself; so the passes here are the three others.
# The passes are for looking at: the program's assertions are the normal test
# run's, and tests that fail at the other size or theme are listed, not failed
# on. A pass fails when the program crashes, saves no PNG or prints a
# contrast line.
# The passes run only the cases that draw: they leave out those the normal
# test run saw run and pass without drawing (platform/ui/testing/ShotCases.h,
# "<root>/undrawn/<program file name>", emptied when the program is linked
# again). Every case not listed there runs, so without the list (the normal
# run not run since the build) a pass runs the whole program.
#
# Usage: scripts/png-pass.sh <test program> <root> <set>
# (<set>: the last part of the program's own PNG folder, e.g. ui_main)
set -uo pipefail
if [ $# -ne 3 ]; then
  echo "usage: $0 <test program> <root> <set>" >&2
  exit 2
fi
program=$1
root=$2
set_name=$3
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
undrawn="$root/undrawn/$(basename "$program")"
filter=()
if [ -s "$undrawn" ]; then
  sort -u "$undrawn" >"$logs/undrawn"
  filter=("--gtest_filter=-$(paste -sd: "$logs/undrawn")")
  echo "png-pass: $set_name: $(wc -l <"$logs/undrawn") cases left out: they ran and passed without drawing"
else
  echo "png-pass: $set_name: every case runs: the normal test run has not listed the cases that do not draw"
fi
passes=("default night" "1280x800 light" "1280x800 night")
# Each pass's own folder only: the normal test run's cases fill default-light
# side by side with these passes.
for pass in "${passes[@]}"; do
  read -r size theme <<<"$pass"
  rm -rf "${root:?}/$size-$theme/$set_name"
done
for pass in "${passes[@]}"; do
  read -r size theme <<<"$pass"
  (
    shot_size=""
    [ "$size" = default ] || shot_size=$size
    env QT_QPA_PLATFORM=offscreen TABULON_SHOT_DIR="$root" TABULON_SHOT_SIZE="$shot_size" \
      TABULON_SHOT_THEME="$theme" \
      "$program" "${filter[@]}" >"$logs/$size-$theme.log" 2>&1
    echo $? >"$logs/$size-$theme.rc"
  ) &
done
wait

failed=0
for pass in "${passes[@]}"; do
  read -r size theme <<<"$pass"
  rc=$(cat "$logs/$size-$theme.rc")
  pngs=$(find "$root/$size-$theme/$set_name" -name '*.png' 2>/dev/null | wc -l)
  echo "png-pass: $size-$theme/$set_name: $pngs PNGs"
  grep '^\[  FAILED  \] [A-Za-z]' "$logs/$size-$theme.log" | sed "s/^/png-pass: $size-$theme: fails there: /"
  if [ "$rc" -gt 1 ]; then
    echo "png-pass: $size-$theme: the program ended with $rc" >&2
    # The test it was in when it ended, and what it printed last.
    grep '^\[ RUN      \]' "$logs/$size-$theme.log" | tail -n 1 >&2
    grep -v '^\[       OK \]\|^\[ RUN      \]' "$logs/$size-$theme.log" | tail -n 30 >&2
    failed=1
  elif [ "$pngs" -eq 0 ]; then
    echo "png-pass: $size-$theme: no PNG saved" >&2
    failed=1
  fi
  if grep -q '^contrast: ' "$logs/$size-$theme.log"; then
    grep '^contrast: ' "$logs/$size-$theme.log" | sort -u | sed "s/^/png-pass: $size-$theme: /" >&2
    failed=1
  fi
done
exit $failed
