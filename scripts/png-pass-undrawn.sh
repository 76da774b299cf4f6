#!/usr/bin/env bash
# Checks the list of cases that draw nothing, which the PNG passes leave out
# (scripts/png-pass.sh): runs the given cases of a screen test program as its
# normal test run does, into an empty root, and fails unless the list names
# exactly the cases given as drawing nothing, none of those that draw.
#
# Usage: scripts/png-pass-undrawn.sh <test program> <cases that draw> <cases that do not>
# (cases: full names, "Suite.Name", joined by ':')
set -uo pipefail
[ $# -eq 3 ] || { echo "usage: $0 <test program> <cases that draw> <cases that do not>" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
env QT_QPA_PLATFORM=offscreen TABULON_SHOT_DIR="$work/root" TABULON_SHOT_SIZE= TABULON_SHOT_THEME=light \
  "$1" --gtest_filter="$2:$3" --gtest_brief=1 >"$work/log" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then
  echo "png-pass-undrawn: the cases failed (exit $rc):" >&2
  tail -n 30 "$work/log" >&2
  exit 1
fi
listed=$(sort -u "$work/root/undrawn/$(basename "$1")" 2>/dev/null)
expected=$(tr ':' '\n' <<<"$3" | sort -u)
if [ "$listed" != "$expected" ]; then
  echo "png-pass-undrawn: listed as drawing nothing:" >&2
  echo "${listed:-(no list)}" | sed 's/^/  /' >&2
  echo "png-pass-undrawn: expected:" >&2
  echo "$expected" | sed 's/^/  /' >&2
  exit 1
fi
