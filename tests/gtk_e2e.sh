#!/usr/bin/env bash
# End-to-end test of the patcher's GTK dialog in a private Xvfb server.
#
#   tests/gtk_e2e.sh BUILD_DIR [--demo] [--screenshots DIR]
#
# Makes a patcher with `deltaup make` and starts it twice. In German: finds
# its window by the product title, checks the button labels and the
# browser's title, cancels the browser (nothing changes) and exits with 0.
# In English: checks the labels, presses Enter and Escape (nothing happens),
# clicks update, types a folder without the base file into the chooser (OK
# stays insensitive), then the folder of a copy of the old tree, confirms,
# clicks the disabled update button (nothing happens), checks the summary
# box, closes it, clicks exit, and checks exit code 0 and that the copy now
# equals the new tree, with no report entry and no temporary file left.
# It skips (status 0) while the patcher or `deltaup make` is not built.
# With --demo the GTK demo program stands in for a made patcher (no trees).
# Then, in German and in English, a file-by-file patcher over a copy with
# one file changed by hand: the line above the bars, the reason a folder is
# refused, the file label during the run, and a summary with a warning and
# exit code 1.
# Then a run of many files is stopped from the close box (the window
# manager's close request, sent by hand): exit code 130, every file old or
# new, and a run again on the console finishes the update.
# --screenshots saves the dialog during the run and the summary box there,
# and each language's start window, refused folder, run and failed summary.
#
# Widget texts and states come from the probe module (GTK_MODULES), which
# writes what the windows show to a file; X input comes from xdotool.
set -euo pipefail

usage() { echo "usage: gtk_e2e.sh BUILD_DIR [--demo] [--screenshots DIR]" >&2; exit 2; }
[ $# -ge 1 ] || usage
build="$(cd "$1" && pwd)"; shift
demo=0
shots=""
while [ $# -gt 0 ]; do
  case "$1" in
    --demo) demo=1; shift ;;
    --screenshots) [ $# -ge 2 ] || usage; mkdir -p "$2"; shots="$(cd "$2" && pwd)"; shift 2 ;;
    *) usage ;;
  esac
done
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"

skip() { echo "gtk_e2e: SKIPPED: $*"; exit 0; }
fail() { echo "gtk_e2e: FAILED: $*" >&2; [ -n "${probe:-}" ] && [ -f "$probe" ] && sed 's/^/  probe: /' "$probe" >&2; exit 1; }

if [ "$demo" -eq 0 ]; then
  [ -x "$build/bin/deltaup-patcher" ] || skip "no $build/bin/deltaup-patcher yet"
  [ -x "$build/bin/deltaup" ] || skip "no $build/bin/deltaup yet"
  commands="$("$build/bin/deltaup" 2>&1 || true)"
  [[ "$commands" == *"deltaup make"* ]] || skip "deltaup has no make command yet"
fi
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps.sh installs it)"
done
[ -f "$build/lib/libdeltaup_gtk_probe.so" ] || fail "no probe module in $build/lib"

# Everything below runs with a display of its own.
if [ -z "${DELTAUP_E2E_XVFB:-}" ]; then
  DELTAUP_E2E_XVFB=1 exec "$root/platform/gtk/run_with_xvfb.sh" "$0" "$build" \
    $([ "$demo" -eq 1 ] && echo --demo) ${shots:+--screenshots "$shots"}
fi

work="$(mktemp -d)"
patcher_pid=""
cleanup() {
  [ -n "$patcher_pid" ] && kill "$patcher_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
probe="$work/probe.txt"

title="Demo Product"
base_file="Game.exe"

# --- The product's trees and its patcher --------------------------------
# BYTES of a repeated line (yes ends on a broken pipe, which is expected).
filler() { (set +o pipefail; yes "$1" | head -c "$2"); }

make_trees() {
  mkdir -p "$work/old/Data/Maps" "$work/new/Data/Maps"
  printf 'MZ game v1\n' > "$work/old/$base_file"
  printf 'MZ game v2\n' > "$work/new/$base_file"
  # Large enough that the bars are seen moving; for screenshots, large
  # enough that the run is still going when the screen is taken.
  local half=12000000
  [ -z "$shots" ] || half=120000000
  for i in 1 2 3; do
    filler "map $i row of the old version" $((2 * half)) > "$work/old/Data/Maps/map$i.dat"
    { filler "map $i row of the old version" $half
      printf 'the new middle of map %s\n' "$i"
      filler "map $i row of the old version" $half; } > "$work/new/Data/Maps/map$i.dat"
  done
  printf 'same in both\n' | tee "$work/old/Data/readme.txt" > "$work/new/Data/readme.txt"
  "$build/bin/deltaup" make --old "$work/old" --new "$work/new" --title "$title" \
    --base-file "$base_file" -o "$work/patcher" > "$work/make.log" 2>&1 ||
    fail "deltaup make: $(cat "$work/make.log")"
  "$build/bin/deltaup" make --old "$work/old" --new "$work/new" --title "$title" \
    --base-file "$base_file" --per-file -o "$work/patcher-per-file" > "$work/make.log" 2>&1 ||
    fail "deltaup make --per-file: $(cat "$work/make.log")"
}

# --- Driving the program ------------------------------------------------
# Every step waits for what it needs (a window, a widget's state, the
# chooser's choice), never for a fixed time, so that a loaded machine only
# makes the run slower. A build with the sanitizers runs GTK several times
# slower: each wait may last that much longer there.
slowdown=1
grep -q '^DELTAUP_SANITIZE:BOOL=ON$' "$build/CMakeCache.txt" 2>/dev/null && slowdown=10

# Waits up to about twenty seconds (times the slowdown) for a command to
# succeed.
wait_for() {
  local i
  for i in $(seq $((200 * slowdown))); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
probe_has() { [ -f "$probe" ] && grep -Fqx -- "$1" "$probe"; }
probe_has_prefix() { [ -f "$probe" ] && grep -Fq -- "$1" "$probe"; }
# The probe writes a new file each time (renamed over the old one).
snapshot_id() { stat -c %i "$probe" 2>/dev/null || echo none; }
# Waits for three snapshots taken after this call: the program has gone
# round its main loop since, and handled the input sent before. What should
# not have happened (a key opening a window) is checked after that.
settle() {
  local i last
  last="$(snapshot_id)"
  for i in 1 2 3; do
    wait_for snapshot_changed_from "$last" || fail "the probe stopped writing"
    last="$(snapshot_id)"
  done
}
snapshot_changed_from() { [ "$(snapshot_id)" != "$1" ]; }
probe_lacks_window() { [ -f "$probe" ] && ! grep -q "^window $1 " "$probe"; }
fraction_of() { sed -n "s/^deltaup-dialog $1 bar [a-z]* \"\\(.*\\)\"\$/\\1/p" "$probe" 2>/dev/null; }
# Both bars part-way: the run is in progress and the file bar moving.
bars_moving() {
  local total file
  total="$(fraction_of IDC_TOTAL_PROGRESS)"; file="$(fraction_of IDC_FILE_PROGRESS)"
  [ -n "$total" ] && [ -n "$file" ] &&
    awk -v t="$total" -v f="$file" 'BEGIN { exit !(t > 0 && f > 0 && f < 1) }'
}
run_over() { probe_has_prefix "window deltaup-message-box "; }
bars_moving_or_run_over() { bars_moving || run_over; }
running() { kill -0 "$patcher_pid" 2>/dev/null; }
window_of() { xdotool search --name "$1" 2>/dev/null | head -n1; }
has_window_named() { [ -n "$(window_of "$1")" ]; }
# X refuses the focus to a window not yet shown: tried until it takes it.
focus() { wait_for timeout 5 xdotool windowfocus --sync "$1" 2>/dev/null || fail "window $1 never took the focus"; }
xid_of() { sed -n "s/^xid $1 //p" "$probe" | head -n1; }

start() {  # LANG COMMAND...
  local lang="$1"; shift
  rm -f "$probe"
  (cd "$work/run" && exec env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG="$lang" \
     GTK_MODULES="$build/lib/libdeltaup_gtk_probe.so" DELTAUP_GTK_PROBE_FILE="$probe" \
     GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 "$@" > "$work/patcher.log" 2>&1) &
  patcher_pid=$!
  wait_for probe_has "window deltaup-dialog \"$title\" owner=-" || fail "no dialog titled \"$title\""
  wait_for has_window_named "^$title\$" || fail "xdotool finds no window named \"$title\""
  dialog="$(window_of "^$title\$")"
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  dialog_x=$X; dialog_y=$Y; dialog_width=$WIDTH; dialog_height=$HEIGHT
}

# Clicks the middle of a button, placed in dialog units on a 222 x 86 area.
click_at_units() {
  xdotool mousemove $((dialog_x + dialog_width * $1 / 222)) $((dialog_y + dialog_height * $2 / 86)) click 1
}
click_update() { click_at_units 57 68; }
# The screen around the dialog, where its boxes open too.
screenshot() {
  [ -n "$shots" ] || return 0
  local margin=140
  import -window root -crop "$((dialog_width + 2 * margin))x$((dialog_height + 2 * margin))+$((dialog_x - margin))+$((dialog_y - margin))" \
    +repage "$shots/$1"
}
# One window of the program (a chooser, a box) as the screen shows it.
screenshot_window() {  # XID FILE
  [ -n "$shots" ] || return 0
  eval "$(xdotool getwindowgeometry --shell "$1")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shots/$2"
}
click_exit() { click_at_units 165 68; }

expect_labels() {  # UPDATE EXIT
  wait_for probe_has "deltaup-dialog IDC_UPDATE button on \"$1\"" || fail "update button is not \"$1\""
  probe_has "deltaup-dialog IDC_EXIT button on \"$2\"" || fail "exit button is not \"$2\""
}

finish() {  # EXIT [CODE]: ends the program by its exit button; checks the exit code
  local expected="${2:-0}"
  wait_for probe_has 'deltaup-dialog IDC_EXIT button on "'"$1"'"' || fail "exit button not enabled"
  click_exit
  local code=0
  wait_for bash -c "! kill -0 $patcher_pid 2>/dev/null" || fail "still running after exit"
  wait "$patcher_pid" || code=$?
  patcher_pid=""
  [ "$code" -eq "$expected" ] || fail "exit code $code, not $expected: $(cat "$work/patcher.log")"
}

# Types FOLDER into the chooser's location entry, replacing what is there,
# until the chooser would choose it. Typed without a trailing "/": the entry
# completes a folder's name inline, and what it may add to the last name
# typed is only that "/" (after a "/" it would add a child's name, at a
# moment of its own).
in_location_entry() { probe_has_prefix "deltaup-folder-browser focus entry "; }
type_folder() {
  local try
  for try in 1 2 3; do
    focus "$chooser"
    # Ctrl+L shows the location entry, and hides it again when it is shown.
    if ! in_location_entry; then
      xdotool key ctrl+l
      wait_for in_location_entry || continue
    fi
    xdotool key ctrl+a
    xdotool type --delay 5 "$1"
    wait_for probe_has "deltaup-folder-browser choice \"$1\"" && return 0
  done
  fail "the chooser does not choose $1 typed into its entry"
}

# --- The test -----------------------------------------------------------
open_browser() {  # TITLE: clicks update and waits for the chooser
  click_update
  wait_for probe_has "window deltaup-folder-browser \"$1\" owner=deltaup-dialog" ||
    fail "no browser titled \"$1\" over the dialog"
  wait_for probe_has_prefix "xid deltaup-folder-browser " || fail "the browser has no X window"
  chooser="$(xid_of deltaup-folder-browser)"
}

# A file-by-file run over a copy with one map changed by hand: the line
# above the bars, the reason under the chooser for a folder without the
# base file, "File i of N" during the run, and a summary that says first
# that a file failed, with a warning icon; exit code 1. Screenshots of each.
failing_run() {  # LANG SUFFIX INTRO REASON FILE_WORD SUMMARY EXIT
  local lang="$1" suffix="$2" intro="$3" reason="$4" file_word="$5" failed_summary="$6"
  rm -rf "$work/damaged" "$work/run/PatchReport.txt"
  cp -a "$work/old" "$work/damaged"
  printf 'changed by hand\n' >> "$work/damaged/Data/Maps/map2.dat"
  start "$lang" "$work/patcher-per-file"
  wait_for probe_has "deltaup-dialog IDC_INTRO_LINE label on \"$intro\"" ||
    fail "the line above the bars is not \"$intro\""
  settle
  screenshot "gtk-start-$suffix.png"
  click_update
  wait_for probe_has_prefix "xid deltaup-folder-browser " || fail "the browser has no X window"
  chooser="$(xid_of deltaup-folder-browser)"
  type_folder "$work/damaged/Data"
  wait_for probe_has "deltaup-folder-browser deltaup-folder-reason label on \"$reason\"" ||
    fail "the browser does not say \"$reason\" for a folder without $base_file"
  settle
  screenshot_window "$chooser" "gtk-wrong-folder-$suffix.png"
  type_folder "$work/damaged"
  wait_for probe_has 'deltaup-folder-browser deltaup-folder-reason label on ""' ||
    fail "the reason stays for the install folder"
  xdotool key alt+o
  wait_for probe_has_prefix "deltaup-dialog IDC_FILE_COUNT label on \"$file_word " ||
    fail "no \"$file_word i ...\" under the bars during the run"
  run_over || screenshot "gtk-run-$suffix.png"
  wait_for run_over || fail "no summary box"
  wait_for probe_has "deltaup-message-box deltaup-message-icon icon on \"dialog-warning\"" ||
    fail "the summary of a failed file has no warning icon"
  probe_has_prefix "deltaup-message-box deltaup-message-text label on \"$failed_summary" ||
    fail "the summary does not begin \"$failed_summary\""
  settle
  screenshot "gtk-summary-failed-$suffix.png"
  focus "$(xid_of deltaup-message-box)"
  xdotool key Return
  wait_for probe_lacks_window deltaup-message-box || fail "the summary box did not close"
  finish "$7" 1
  grep -q 'map2.dat' "$work/run/PatchReport.txt" || fail "the failed file was not reported"
  rm -f "$work/run/PatchReport.txt"
}

# The window manager's close request (WM_DELETE_WINDOW) to an X window:
# Xvfb runs no window manager to send it.
send_close() {  # XID
  python3 - "$1" <<'PY'
import ctypes, sys
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                           ctypes.POINTER(Event)]
x11.XFlush.argtypes = [ctypes.c_void_p]
display = x11.XOpenDisplay(None)
window = int(sys.argv[1])
event = Event()
event.xclient.type = 33  # ClientMessage
event.xclient.window = window
event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
x11.XFlush(display)
PY
}

# A run of many small files (slow enough to be stopped: each is made
# durable; 5000 of them, since the portable backend applies several at once
# and ends 1500 before the stop question is answered), stopped from the
# close box: the question, then the interrupted box, exit code 130, every
# file old or new, and a run again finishes it.
stopped_run() {
  local files=5000
  python3 - "$work/many" "$files" <<'PY'
import os, sys
root, files = sys.argv[1], int(sys.argv[2])
for version in ("old", "new"):
    os.makedirs(f"{root}/{version}/Data")
    with open(f"{root}/{version}/Game.exe", "w") as f:
        f.write(f"MZ {version}\n")
    for i in range(files):
        lines = [f"line {n} of file {i}\n" for n in range(60)]
        if version == "new":
            lines.insert(30, "changed\n")
        with open(f"{root}/{version}/Data/f{i}.txt", "w") as f:
            f.writelines(lines)
PY
  "$build/bin/deltaup" make --old "$work/many/old" --new "$work/many/new" --title "$title" \
    --base-file "$base_file" --per-file -o "$work/many/patcher" -q ||
    fail "deltaup make of many files"
  cp -a "$work/many/old" "$work/many/install"
  start en_US.UTF-8 "$work/many/patcher"
  click_update
  wait_for probe_has_prefix "xid deltaup-folder-browser " || fail "the browser has no X window"
  chooser="$(xid_of deltaup-folder-browser)"
  type_folder "$work/many/install"
  wait_for probe_has 'deltaup-folder-browser deltaup-folder-ok button on "_OK"' ||
    fail "OK is not sensitive for the install folder"
  xdotool key alt+o
  wait_for probe_has_prefix 'deltaup-dialog IDC_FILE_COUNT label on "File ' ||
    fail "the run did not start"
  send_close "$(xid_of deltaup-dialog)" || fail "the close request could not be sent"
  wait_for probe_has_prefix "xid deltaup-question " || fail "the close box asked nothing during the run"
  probe_has_prefix 'deltaup-question deltaup-message-text label on "Stop the update? The files already updated stay updated.' ||
    fail "the stop question does not say what stopping keeps"
  run_over && fail "the run ended before it could be stopped"
  focus "$(xid_of deltaup-question)"
  xdotool key alt+s
  wait_for probe_has 'deltaup-message-box deltaup-message-text label on "The update was interrupted. Run it again to finish it."' ||
    fail "no box saying the run was interrupted"
  focus "$(xid_of deltaup-message-box)"
  xdotool key Return
  local code=0
  wait_for bash -c "! kill -0 $patcher_pid 2>/dev/null" || fail "still running after the stop"
  wait "$patcher_pid" || code=$?
  patcher_pid=""
  [ "$code" -eq 130 ] || fail "exit code $code after a stop, not 130"
  local updated
  updated="$(python3 - "$work/many" <<'PY'
import filecmp, os, sys
root = sys.argv[1]
updated = 0
for name in os.listdir(f"{root}/old/Data"):
    path = f"{root}/install/Data/{name}"
    if filecmp.cmp(path, f"{root}/new/Data/{name}", shallow=False):
        updated += 1
    elif not filecmp.cmp(path, f"{root}/old/Data/{name}", shallow=False):
        sys.exit(f"{name} is neither old nor new")
print(updated)
PY
)" || fail "a stopped run left a file changed wrongly"
  [ "$updated" -lt "$files" ] || fail "the stop came after every file was updated"
  [ -z "$(find "$work/many/install" -name '.deltaup-*')" ] || fail "temporary files left after the stop"
  (cd "$work/run" && "$work/many/patcher" --folder "$work/many/install" > "$work/many/again.log" 2>&1) ||
    fail "the run again: $(tail -3 "$work/many/again.log")"
  diff -r "$work/many/new" "$work/many/install" > /dev/null || fail "the run again did not finish the update"
  rm -f "$work/run/PatchReport.txt"
  echo "gtk_e2e: stopped after $updated of $files files; a run again finished the update"
}

mkdir -p "$work/run"
if [ "$demo" -eq 1 ]; then
  mkdir -p "$work/copy/Data"
  printf 'MZ\n' > "$work/copy/$base_file"
  program=("$build/bin/deltaup-gtk-demo" --records 3 --step-ms 15 --base-file "$base_file")
  summary='Ok\t3/3\nSkip\t0 (0/0)\n'
else
  make_trees
  cp -a "$work/old" "$work/copy"
  program=("$work/patcher")
  summary='Ok\t4/4\nSkip\t0 (0/0)\n'

  echo "gtk_e2e: German texts; a cancelled browser changes nothing"
  start de_DE.UTF-8 "${program[@]}"
  expect_labels "Aktualisierung" "Beenden"
  open_browser "Bitte $base_file finden."
  focus "$chooser"
  xdotool key Escape
  wait_for probe_lacks_window deltaup-folder-browser || fail "Escape did not cancel the browser"
  expect_labels "Aktualisierung" "Beenden"
  probe_has "window deltaup-dialog \"$title\" owner=-" || fail "cancelling changed the caption"
  finish "Beenden"
  [ ! -e "$work/run/PatchReport.txt" ] || fail "a cancelled run wrote a report"

  echo "gtk_e2e: German and English runs with a file that fails"
  failing_run de_DE.UTF-8 de "$title: 4 Dateien werden aktualisiert." \
    "Dieser Ordner enthält $base_file nicht" Datei \
    'Die Aktualisierung ist beendet, aber 1 Datei konnte nicht aktualisiert werden.\n\nOK\t3/4\n' \
    Beenden
  failing_run en_US.UTF-8 en "$title: 4 files will be updated." \
    "This folder does not contain $base_file" File \
    'The update finished, but 1 file could not be updated.\n\nOk\t3/4\n' Exit

  echo "gtk_e2e: a run stopped from the close box"
  stopped_run
fi

echo "gtk_e2e: English run"
start en_US.UTF-8 "${program[@]}"
expect_labels "Update" "Exit"

# Enter and Escape do nothing: no browser opens, the dialog stays.
focus "$dialog"
xdotool key Return Escape KP_Enter
settle
running || fail "Enter or Escape ended the program"
probe_lacks_window deltaup-folder-browser || fail "a key opened the browser"

browser_title="Please locate $base_file."
open_browser "$browser_title"

# A folder without the base file: OK stays insensitive and cannot confirm.
type_folder "$work/copy/Data"
settle  # OK follows the choice on a timer: not the state before the typing
wait_for probe_has 'deltaup-folder-browser deltaup-folder-ok button off "_OK"' ||
  fail "OK is sensitive for a folder without $base_file"
xdotool key alt+o
settle
probe_has "window deltaup-folder-browser \"$browser_title\" owner=deltaup-dialog" ||
  fail "the browser accepted a folder without $base_file"

type_folder "$work/copy"
wait_for probe_has 'deltaup-folder-browser deltaup-folder-ok button on "_OK"' ||
  fail "OK is not sensitive for the folder of the old tree's copy"
xdotool key alt+o

wait_for probe_has 'deltaup-dialog IDC_UPDATE button off "Update"' || fail "update not disabled by the run"
# The bars are seen part-way unless the run is over first.
wait_for bars_moving_or_run_over
bars_moving && screenshot gtk-dialog-run.png
# A click on the disabled update button starts nothing.
click_update
settle
probe_lacks_window deltaup-folder-browser || fail "a click during the run opened a browser"

wait_for probe_has "window deltaup-message-box \"Done\" owner=deltaup-dialog" || fail "no summary box"
wait_for probe_has "deltaup-message-box deltaup-message-text label on \"$summary\"" ||
  fail "summary is not \"$summary\""
probe_has 'deltaup-message-box deltaup-message-icon icon on "dialog-information"' ||
  fail "the summary box has no information icon"
probe_has "window deltaup-dialog \"Done\" owner=-" || fail "dialog caption is not \"Done\""
settle
screenshot gtk-dialog-summary.png
focus "$(xid_of deltaup-message-box)"
xdotool key alt+o
wait_for probe_lacks_window deltaup-message-box || fail "the summary box did not close"
finish "Exit"

if [ "$demo" -eq 0 ]; then
  diff -r "$work/new" "$work/copy" > "$work/diff.txt" || fail "the copy differs from the new tree: $(head "$work/diff.txt")"
  [ -z "$(find "$work/copy" "$work/run" -name '*.Patch' -o -name Patch.Tmp)" ] || fail "temporary files left"
  [ ! -s "$work/run/PatchReport.txt" ] || fail "report entries: $(cat "$work/run/PatchReport.txt")"
fi
echo "gtk_e2e: passed"
