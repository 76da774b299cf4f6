#!/usr/bin/env bash
# Checks that a PNG pass saves only into its own theme's folders: the passes
# of scripts/png-pass.sh run side by side into one root, so a picture one pass
# saved into the other theme's folder would replace that pass's own, and the
# folder would hold whichever was saved last. Runs the chosen tests of a
# screen test program once as a light pass and once as a night pass, each
# into an empty root of its own, and fails naming any PNG saved elsewhere, or
# a pass that saved none.
#
# Usage: scripts/png-pass-own-folders.sh <test program> <gtest filter>
set -uo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 <test program> <gtest filter>" >&2
  exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for theme in light night; do
  env QT_QPA_PLATFORM=offscreen TABULON_SHOT_DIR="$work/$theme" TABULON_SHOT_SIZE= TABULON_SHOT_THEME="$theme" \
    "$1" --gtest_filter="$2" --gtest_brief=1 >"$work/$theme.log" 2>&1
  own=$(find "$work/$theme/default-$theme" -name '*.png' 2>/dev/null | wc -l)
  others=$(cd "$work/$theme" 2>/dev/null && find . -name '*.png' -not -path "./default-$theme/*")
  if [ "$own" -eq 0 ]; then
    echo "png-pass-own-folders: the $theme pass saved no PNG" >&2
    tail -n 20 "$work/$theme.log" >&2
    failed=1
  fi
  if [ -n "$others" ]; then
    echo "png-pass-own-folders: the $theme pass saved outside default-$theme:" $others >&2
    failed=1
  fi
done
exit $failed
