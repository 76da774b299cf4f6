#!/usr/bin/env bash
# The desktop screenshot run: the built application on a virtual display with
# a window manager (Xvfb, openbox), driven by the keyboard alone (xdotool) as
# a person would, with the screen saved as PNG (ImageMagick's import) into
# <build>/desktop-shots/:
#
#   01-first-screen-empty   the first start on a fresh home
#   02-import-handed-over   a 100,000-contact workbook handed over by a second start
#   03-import-result        its import into a new address book, ended
#   04-first-screen         after a restart: the address books, the new one listed
#   05-book                 the book's screen, its counts loaded
#   06-contacts             its contacts list
#   07-card-light           a contact's card
#   08-delete-prompt        the book-deletion prompt asking for the number of contacts
#   09-minimum-size         the window made as small as it allows
#   10-card-night           the same card after a restart in the night theme
#
# The workbook (python3-openpyxl) is kept in that folder and made again only
# when missing. Fails when the application does not come up, a step does not
# reach its screen in time, or a screenshot is missing.
#
# Each step waits for a state, not for a time: a key that opens a screen is
# followed until the screen has changed and the application has finished the
# work it started (a book's load, a list's rows: no thread of it runs or
# waits to run), and an alert by its line in the application's output. The
# time limits are only there to end a run that hangs, so a loaded machine
# takes longer but does not fail, and an idle one does not wait longer than
# its work takes.
#
# Usage: scripts/desktop-shots.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
app="$build/app/tabulon"
out="$build/desktop-shots"
mkdir -p "$out"
rm -f "$out"/[0-9][0-9]-*.png

for program in Xvfb openbox xdotool import /usr/bin/python3; do
  command -v "$program" >/dev/null || { echo "desktop-shots: $program is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$app" ] || { echo "desktop-shots: $app is not built" >&2; exit 1; }

work=$(mktemp -d)
home="$work/home"
# The programs' temporary and runtime folders (the application's
# single-instance socket and lock) lie in the working folder and go with it.
mkdir -m 700 "$work/tmp" "$work/runtime"
export TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/runtime"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The 100,000 contacts: five groups, names that sort across the alphabet.
book="$out/contacts-100000.xlsx"
if [ ! -s "$book" ]; then
  /usr/bin/python3 - "$book.part" <<'EOF'
import sys
import openpyxl

book = openpyxl.Workbook(write_only=True)
sheet = book.create_sheet("Contacts")
sheet.append(["Groupname", "Firstname", "Lastname", "Mobile", "Emailaddresses"])
given = ["Ada", "Alan", "Boris", "Chen", "Dora", "Élodie", "Emma", "Grace", "Ivan", "Liam", "Mia", "Noah", "Zoe"]
family = ["Garcia", "Hopper", "Lovelace", "Martin", "Müller", "Rossi", "Smith", "Turing", "Wang", "Иванов"]
for i in range(100000):
    sheet.append(["Group %d" % (i % 5), given[i % len(given)], "%s %d" % (family[(i // 13) % len(family)], i),
                  "555 %06d" % i, "p%d@example.org" % i])
book.save(sys.argv[1])
EOF
  mv "$book.part" "$book"
fi

# Waits (up to $2 seconds on the clock) until the command in $1 succeeds.
wait_for() {
  local deadline=$((SECONDS + $2))
  while :; do
    if eval "$1"; then return 0; fi
    [ "$SECONDS" -lt "$deadline" ] || break
    sleep 0.1
  done
  echo "desktop-shots: timed out waiting for: $1" >&2
  return 1
}

# The display, 1280 x 900, and its window manager.
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 3>"$work/display" &
pids+=($!)
display=""
for _ in $(seq 1 100); do
  display=$(tr -dc 0-9 <"$work/display")
  [ -n "$display" ] && break
  sleep 0.1
done
[ -n "$display" ] || { echo "desktop-shots: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display"
# The window manager is started once the display answers: one started
# earlier, on a loaded machine, gives up at once for want of a display.
wait_for 'xdotool getdisplaygeometry >/dev/null 2>&1' 30 || { cat "$work/xvfb.log" >&2; exit 1; }
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
export TABULON_HOME="$home"
mkdir -p "$home"

shot() {
  import -window root "$out/$1.png"
  [ -s "$out/$1.png" ] || { echo "desktop-shots: no screenshot $1" >&2; exit 1; }
  echo "desktop-shots: $1 (${SECONDS} s)"
}

# The window manager is ready once it has set up its desktops: a window
# mapped while it is still starting can be left unmapped.
wait_for 'xdotool get_num_desktops >/dev/null 2>&1' 30 || { cat "$work/xvfb.log" "$work/openbox.log" >&2; exit 1; }

app_pid=""
# Starts the application and waits until its window shows its first screen's rows.
start_app() {
  : >"$work/app.log"
  TABULON_ANNOUNCE_WINDOW=1 "$app" >"$work/app.log" 2>&1 &
  app_pid=$!
  pids+=("$app_pid")
  wait_for 'grep -q "^tabulon: rows shown" "$work/app.log"' 30 || { cat "$work/app.log" >&2; exit 1; }
  # Bounded: a window that never maps fails the run with its log instead of
  # waiting for ever.
  wait_for 'window=$(xdotool search --onlyvisible --name "^Tabulon\$" 2>/dev/null | head -1); [ -n "$window" ]' 30 ||
    { cat "$work/app.log" "$work/openbox.log" >&2; exit 1; }
  xdotool windowactivate --sync "$window"
  sleep 0.5
}
stop_app() {
  kill -TERM "$app_pid"
  wait "$app_pid" || { echo "desktop-shots: the application did not end cleanly" >&2; exit 1; }
}
keys() {
  local key
  for key in "$@"; do
    xdotool key "$key"
    sleep 0.15
  done
}
# Sets user defaults while the application is stopped.
set_defaults() {
  /usr/bin/python3 - "$home/Library/Preferences/defaults.json" "$@" <<'EOF'
import json, os, sys
path = sys.argv[1]
values = json.load(open(path)) if os.path.exists(path) else {}
for pair in sys.argv[2:]:
    key, value = pair.split("=", 1)
    values[key] = json.loads(value)
os.makedirs(os.path.dirname(path), exist_ok=True)
json.dump(values, open(path, "w"), indent=2)
EOF
}
# Whether some thread of the application is running or waiting to run
# (state R), or waiting for the disc (D). A thread the machine's load keeps
# from running is still R, so this does not mistake a starved job for an
# ended one, as its CPU time would.
app_busy() {
  cat /proc/"$app_pid"/task/*/stat 2>/dev/null | awk '{ sub(/^.*\) /, ""); if ($1 == "R" || $1 == "D") busy = 1 } END { exit !busy }'
}
# Waits (up to $1 seconds) until the application has finished its work: no
# thread of it is running or waiting to run, four looks in a row a tenth of
# a second apart. A book's screen opens nothing before its book has arrived,
# so keys for its rows wait for this.
wait_idle() {
  local deadline=$((SECONDS + $1)) quiet=0
  while [ "$SECONDS" -lt "$deadline" ]; do
    if app_busy; then quiet=0; else quiet=$((quiet + 1)); fi
    [ "$quiet" -ge 4 ] && return 0
    sleep 0.1
  done
  echo "desktop-shots: the application was still busy after $1 s" >&2
  return 1
}
# A checksum of the screen's pixels.
screen_sum() {
  import -window root rgb:- 2>/dev/null | md5sum
}
# Presses the keys, then waits (up to $1 seconds for each) until the screen
# differs from the one before them and the application has finished the work
# they started (the screen they open, with its list or counts).
open_with() {
  local limit=$1 before
  shift
  before=$(screen_sum)
  keys "$@"
  wait_for '[ "$(screen_sum)" != "$before" ]' "$limit" || { cat "$work/app.log" >&2; exit 1; }
  wait_idle "$limit" || { cat "$work/app.log" >&2; exit 1; }
}
stored_contacts() {
  /usr/bin/python3 - "$home/Library/qxcontacts.db" <<'EOF'
import sqlite3, sys
try:
    print(sqlite3.connect("file:%s?mode=ro" % sys.argv[1], uri=True).execute(
        "select count(*) from qx_contacts").fetchone()[0])
except Exception:
    print(0)
EOF
}

# The first start; the swipe guides are taken as seen, so that no guide
# covers the lists in the pictures.
set_defaults '__SourceContacts_GuideShowed_202302=true' '__SourceGroups_GuideShowed_202302=true'
start_app
shot 01-first-screen-empty

# A second start hands the workbook to the running one, which shows its import.
"$app" "$book" >>"$work/handover.log" 2>&1
wait_for 'grep -q "^tabulon: opened" "$work/app.log"' 120 || { cat "$work/app.log" >&2; exit 1; }
wait_idle 120 || exit 1
shot 02-import-handed-over
keys Down Down Return
wait_for '[ "$(stored_contacts)" -ge 100000 ]' 600 || { cat "$work/app.log" >&2; exit 1; }
wait_idle 120 || exit 1
shot 03-import-result
keys Return
stop_app

# Reopened: the first screen lists the new book.
start_app
grep -q "100000 contacts" "$work/app.log" || { echo "desktop-shots: the book is not listed" >&2; cat "$work/app.log" >&2; exit 1; }
shot 04-first-screen
open_with 120 Down Down Return
shot 05-book
open_with 120 Down Down Return
shot 06-contacts
open_with 120 Down Return
# The first time a card opens, the contacts access is asked for: "Allow",
# the button right of "Don't Allow".
if grep -q "alert shown: Tabulon opens" "$work/app.log"; then open_with 120 Right Return; fi
shot 07-card-light
stop_app

# The deletion prompt: the last row of the book's screen, then "Yes" (right of
# "No"). The rows are pressed once the book has arrived (before, the screen
# opens nothing); each step then waits for the alert it brings.
start_app
open_with 120 Down Down Return
for _ in $(seq 1 20); do xdotool key Down; done
keys Return
wait_for 'grep -q "alert shown: Do you want to delete this address book?" "$work/app.log"' 120 ||
  { echo "desktop-shots: no deletion question" >&2; cat "$work/app.log" >&2; exit 1; }
keys Right Return
wait_for 'grep -q "alert shown: Please enter the total number" "$work/app.log"' 120 ||
  { echo "desktop-shots: no deletion prompt" >&2; cat "$work/app.log" >&2; exit 1; }
shot 08-delete-prompt
keys Escape
sleep 0.5


# The window at its smallest.
xdotool windowsize "$window" 100 100
sleep 1
shot 09-minimum-size
stop_app

# The card in the night theme.
set_defaults 'qx_param_theme="night"'
start_app
open_with 120 Down Down Return
open_with 120 Down Down Return
open_with 120 Down Return
shot 10-card-night
stop_app

missing=0
for name in 01-first-screen-empty 02-import-handed-over 03-import-result 04-first-screen 05-book 06-contacts \
            07-card-light 08-delete-prompt 09-minimum-size 10-card-night; do
  [ -s "$out/$name.png" ] || { echo "desktop-shots: missing $name.png" >&2; missing=1; }
done
[ "$missing" = 0 ] && echo "desktop-shots: 10 screenshots in $out ($SECONDS s)"
exit "$missing"
