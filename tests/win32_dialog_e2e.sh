#!/usr/bin/env bash
# The Win32 dialog under Wine, in a private Xvfb server:
#
#   tests/win32_dialog_e2e.sh BUILD_DIR [--screenshots DIR] [--patcher EXE PREFIX]
#
# Compiles the Win32 demo program (the dialog over a simulated run) and a
# window probe with mingw-w64, makes the demo a patcher with `deltaup make
# --patcher` (its title, base file, icon and records come from the resources
# written there), and checks dialog 103 as it carries it. Then runs it in a
# Wine desktop: the captions and labels, the line above the bars; Enter and
# Escape do nothing; update opens the folder browser with its title over
# the disabled dialog; OK is disabled on the desktop, on a folder holding a
# folder named like the base file (with the reason under the title), on
# the parent and a subfolder of the right folder, and enabled on the right
# one; confirming it runs with both buttons disabled, the record's name as
# caption and "File i of 3" under the bars; the warning summary of a record
# that failed; update again and cancel; exit ends the program with 0. A
# second run is stopped from the close box: the question (Enter continues),
# then Stop, the interrupted box, exit code 130, every stand-in old or new;
# idle, the close box ends the program with 0, as exit.
# --screenshots saves the dialog, the browser, the run, the question and
# the summary box there.
#
# --patcher runs the real Windows patcher instead (EXE, its template; the
# Wine prefix in PREFIX): made from a small product, driven through update,
# the browser and the summary box, it must leave the copy byte for byte as
# the new product and exit with 0.
#
# What the windows show comes from the probe (EnumWindows in the same
# desktop); X input from xdotool. Wine draws a disabled OK button as an
# enabled one, so OK's state is read, not seen. Exit 77 (skipped) while a
# tool is missing.
set -euo pipefail
usage() { echo "usage: win32_dialog_e2e.sh BUILD_DIR [--screenshots DIR] [--patcher EXE PREFIX]" >&2; exit 2; }
[ $# -ge 1 ] || usage
build="$(cd "$1" && pwd)"; shift
shots="" patcher="" prefix=""
while [ $# -gt 0 ]; do
  case "$1" in
    --screenshots) [ $# -ge 2 ] || usage; mkdir -p "$2"; shots="$(cd "$2" && pwd)"; shift 2 ;;
    --patcher) [ $# -ge 3 ] || usage; patcher="$(realpath "$2")"; prefix="$(realpath -m "$3")"; shift 3 ;;
    *) usage ;;
  esac
done
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
skip() { echo "win32_dialog_e2e: SKIPPED: $*"; exit 77; }
fail() {
  echo "win32_dialog_e2e: FAILED: $*" >&2
  [ -f "${probe:-}" ] && sed 's/^/  probe: /' "$probe" >&2
  [ -f "${work:-}/demo.out" ] && sed 's/^/  demo: /' "$work/demo.out" >&2
  exit 1
}
cxx=x86_64-w64-mingw32-g++-posix
windres=x86_64-w64-mingw32-windres
for tool in "$cxx" "$windres" wine wineserver winepath wrestool Xvfb xdotool import python3; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/deps.sh installs it)"
done
[ -x "$build/bin/deltaup" ] || skip "no $build/bin/deltaup"

if [ -z "${DELTAUP_E2E_XVFB:-}" ]; then
  DELTAUP_E2E_XVFB=1 exec "$root/platform/gtk/run_with_xvfb.sh" "$0" "$build" \
    ${shots:+--screenshots "$shots"} ${patcher:+--patcher "$patcher" "$prefix"}
fi

# Under /tmp, so that the browser reaches it from its "/" item by name.
work="$(mktemp -d /tmp/deltaup-win32-XXXXXX)"
demo_pid=""
export WINEPREFIX="${prefix:-$build/wine/win32_dialog}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null || true
  wineserver -k > /dev/null 2>&1 < /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
probe="$work/probe.txt"
title="Demo Product"

# --- The programs ---------------------------------------------------------
win32="$root/platform/win32"
flags=(-std=c++17 -Wall -Wextra -Werror -O1 -static -I"$root")
"$cxx" "${flags[@]}" "$win32/window_probe_main.cc" -o "$work/probe.exe" -lcomctl32 -lgdi32
if [ -z "$patcher" ]; then
"$windres" -I"$root" "$win32/main_dialog.rc" "$work/main_dialog.o"
"$cxx" "${flags[@]}" -mwindows "$win32/win32_dialog_host.cc" "$win32/module_resources.cc" \
  "$win32/win32_dialog_demo_main.cc" "$root/shell/added_texts.cc" "$root/shell/main_dialog_texts.cc" \
  "$root/shell/message_tables.cc" "$root/shell/main_dialog_run_view.cc" "$root/shell/run_texts.cc" \
  "$work/main_dialog.o" -o "$work/demo-template.exe" \
  -lcomctl32 -lgdi32 -lole32 -lshell32 -luuid
fi
mkdir -p "$work/old/Data" "$work/new/Data"
printf 'MZ\n' | tee "$work/old/Game.exe" > "$work/new/Game.exe"
for i in 1 2 3; do
  printf 'level %s v1\n' "$i" > "$work/old/Data/level$i.dat"
  printf 'level %s v2\n' "$i" > "$work/new/Data/level$i.dat"
done
"$build/bin/deltaup" make --old "$work/old" --new "$work/new" --title "$title" \
  --base-file Game.exe --patcher "${patcher:-$work/demo-template.exe}" -o "$work/demo.exe" \
  > "$work/make.log" 2>&1 || fail "deltaup make: $(cat "$work/make.log")"
wrestool -x --raw --type=5 --name=103 "$work/demo.exe" > "$work/dialog103.bin"
python3 "$here/win32_dialog_template.py" "$work/dialog103.bin" || fail "dialog 103 differs"

# The folders to choose from: only good and again hold the base file; bad
# holds a folder of its name. In good, a folder named as the second
# record's stand-in keeps it from being put in place; again holds every
# stand-in in its old version.
mkdir -p "$work/pick/good/sub" "$work/pick/good/DATA_LEVEL2_DAT_0000" "$work/pick/bad/Game.exe" \
  "$work/pick/again"
printf 'MZ\n' | tee "$work/pick/good/Game.exe" > "$work/pick/again/Game.exe"
for i in 1 2 3; do printf 'old\n' > "$work/pick/again/DATA_LEVEL${i}_DAT_0000"; done

# --- Wine -------------------------------------------------------------------
# The prefix's programs open in one desktop window (a title bar for each
# window without a window manager); the server first and off any pipe.
mkdir -p "$WINEPREFIX"
wineserver -p5 > /dev/null 2>&1 < /dev/null
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d deltaup /f > /dev/null 2>&1 < /dev/null
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v deltaup /d 800x600 /f \
  > /dev/null 2>&1 < /dev/null

slowdown=1
# Waits up to about thirty seconds for a command to succeed.
wait_for() {
  local i
  for i in $(seq $((100 * slowdown))); do
    "$@" && return 0
    sleep 0.3
  done
  return 1
}
take_probe() {
  rm -f "$probe"
  (cd "$work" && wine probe.exe probe.txt > /dev/null 2>&1 < /dev/null) || true
  [ -f "$probe" ]
}
# The lines of the window titled $1: its own, then its controls'.
window_lines() {
  awk -v title="text=\"$1\"" '
    /^window / { inside = index($0, title) > 0 }
    inside' "$probe"
}
has_window() { take_probe && [ -n "$(window_lines "$1")" ]; }
lacks_window() { take_probe && [ -z "$(window_lines "$1")" ]; }
control_line() { window_lines "$1" | grep -E "^control [^ ]+ id=$2 " | head -n1; }
field() { sed -n "s/.* $2=\\([^ ]*\\).*/\\1/p" <<< "$1"; }
control_field() { field "$(control_line "$1" "$2")" "$3"; }
window_field() { field "$(window_lines "$1" | head -n1)" "$2"; }
# A text with spaces, as the probe writes it (escaped).
control_text_is() { control_line "$1" "$2" | grep -qF " text=\"$3\" "; }
control_is() {  # WINDOW ID FIELD VALUE, with a fresh probe
  take_probe && [ "$(control_field "$1" "$2" "$3")" = "$4" ]
}
# Clicks the middle of a rectangle LEFT,TOP,RIGHT,BOTTOM (desktop = screen).
click_rect() {
  local l t r b
  IFS=, read -r l t r b <<< "$1"
  xdotool mousemove $(((l + r) / 2)) $(((t + b) / 2))
  sleep 0.2
  xdotool click 1
}
# The desktop takes the input focus with the first click it gets: a click
# on the window's caption first, which does nothing else.
activate() {
  local l t r b
  IFS=, read -r l t r b <<< "$(window_field "$1" rect)"
  xdotool mousemove $((l + 60)) $((t + 8))
  sleep 0.2
  xdotool click 1
  sleep 0.3
}
click_control() {  # WINDOW ID
  take_probe
  activate "$1"
  click_rect "$(control_field "$1" "$2" rect)"
}
screenshot() {
  [ -n "$shots" ] || return 0
  import -window root -crop 440x400+180+210 +repage "$shots/$1"
}
running() { kill -0 "$demo_pid" 2>/dev/null; }
# Waits for the program to end, then checks its exit code.
await_exit() {  # CODE WHAT
  wait_for bash -c "! kill -0 $demo_pid 2>/dev/null" || fail "still running after $2"
  local code=0
  wait "$demo_pid" || code=$?
  demo_pid=""
  [ "$code" -eq "$1" ] || fail "$2 ended with $code, not $1"
}
browser="Browse for Folder"
# The tree's first item, the desktop, which holds no Game.exe.
click_desktop_item() {
  local l t r b tree_rect
  tree_rect="$(control_field "$browser" 14145 rect)"
  [ -n "$tree_rect" ] || fail "the browser has no tree"
  IFS=, read -r l t r b <<< "$tree_rect"
  activate "$browser"
  xdotool mousemove $((l + 60)) $((t + 9)); sleep 0.2; xdotool click 1
}
# Down to the "/" item, then by name, a segment at a time (the tree's
# type-ahead takes the letters typed within a second as one name).
go_to() {
  local segment
  xdotool key Home Down
  sleep 0.3
  IFS=/ read -r -a segments <<< "${1#/}"
  for segment in "${segments[@]}"; do
    xdotool key Right
    sleep 0.5
    xdotool type --delay 40 "$segment"
    sleep 1.5
  done
}
# The box and, after the run, the dialog are both captioned "Done"; only
# the box has an OK button.
box_open() { take_probe && window_lines "Done" | grep -q 'class="Button" text="OK"'; }
box_closed() { take_probe && ! window_lines "Done" | grep -q 'class="Button" text="OK"'; }
demo_said() { [ -f "$work/demo.out" ] && tr -d '\r' < "$work/demo.out" | grep -Fqx -- "$1"; }

# --- The real patcher: update, the browser, the summary, the new product ----
if [ -n "$patcher" ]; then
  cp -r "$work/old" "$work/pick/copy"
  (cd "$work" && exec wine demo.exe > "$work/demo.out" 2>&1 < /dev/null) &
  demo_pid=$!
  wait_for has_window "$title" || fail "no dialog titled \"$title\""
  click_control "$title" 1005
  wait_for has_window "$browser" || fail "update opened no browser"
  click_desktop_item
  go_to "$work/pick/copy"
  wait_for control_is "$browser" 1 enabled 1 || fail "OK disabled on the product's folder"
  screenshot patcher-browser.png
  xdotool key Return
  wait_for box_open || fail "no summary box"
  # Every record applied: the counts alone, under the information icon
  # (read again until the box has painted it).
  window_lines "Done" | grep -qF 'class="Static" text="Ok\t3/3\nSkip\t0 (0/0)\n"' ||
    fail "summary text"
  box_icon_is() { take_probe && window_lines "Done" | grep -q " icon=$1"; }
  wait_for box_icon_is information ||
    fail "the summary box has no information icon"
  screenshot patcher-summary.png
  activate "Done"
  xdotool key Return
  wait_for box_closed || fail "the summary box stays"
  click_control "Done" 1004
  await_exit 0 "exit"
  diff -r "$work/new" "$work/pick/copy" || fail "the copy differs from the new product"
  echo "win32_dialog_e2e: the patcher updated the copy"
  exit 0
fi

(cd "$work" && exec wine demo.exe --step-ms 15 > "$work/demo.out" 2>&1 < /dev/null) &
demo_pid=$!
wait_for has_window "$title" || fail "no dialog titled \"$title\""
[ "$(control_field "$title" 1005 text)" = '"Update"' ] || fail "update button label"
[ "$(control_field "$title" 1004 text)" = '"Exit"' ] || fail "exit button label"
for bar in 1000 1006; do
  [ "$(control_field "$title" $bar range)" = 0,100 ] || fail "bar $bar range"
  [ "$(control_field "$title" $bar pos)" = 0 ] || fail "bar $bar position"
done
control_text_is "$title" 1007 "Demo Product: 3 files will be updated." ||
  fail "the line above the bars"
[ "$(control_field "$title" 1008 text)" = '""' ] || fail "a file label before the run"
screenshot win32-dialog-start.png

# Enter and Escape leave the dialog as it is.
activate "$title"
xdotool key Return Escape
sleep 1
running || fail "the dialog ended on Enter or Escape"
lacks_window "Browse for Folder" || fail "Enter or Escape opened the browser"

# --- The browser --------------------------------------------------------
click_control "$title" 1005
wait_for has_window "Browse for Folder" || fail "update opened no browser"
[ "$(window_field "$title" enabled)" = 0 ] || fail "the dialog is not disabled under the browser"
window_lines "Browse for Folder" | grep -q 'class="Static" text="Please locate Game.exe."' ||
  fail "the browser's title"
click_desktop_item
wait_for control_is "$browser" 1 enabled 0 || fail "OK enabled on the desktop"
refusal='class="Static" text="This folder does not contain Game.exe"'
go_to "$work/pick/bad"
wait_for control_is "$browser" 1 enabled 0 || fail "OK enabled on a folder holding a folder Game.exe"
window_lines "$browser" | grep -qF "$refusal" || fail "no refusal under a folder holding a folder Game.exe"
screenshot win32-wrong-folder.png
xdotool key Left; sleep 0.5   # to pick, the parent
wait_for control_is "$browser" 1 enabled 0 || fail "OK enabled on the parent folder"
xdotool type --delay 40 good; sleep 1.5
wait_for control_is "$browser" 1 enabled 1 || fail "OK disabled on the folder holding Game.exe"
! window_lines "$browser" | grep -qF "$refusal" || fail "the refusal stays on the folder holding Game.exe"
xdotool key Right; sleep 0.3; xdotool key Right; sleep 0.5   # into good/sub
wait_for control_is "$browser" 1 enabled 0 || fail "OK enabled on a subfolder"
xdotool key Left; sleep 0.5
wait_for control_is "$browser" 1 enabled 1 || fail "OK disabled on the folder again"
screenshot win32-browser.png
xdotool key Return

# --- The run --------------------------------------------------------------
expected_folder="$(winepath -w "$work/pick/good" 2> /dev/null | tr -d '\r')"
wait_for demo_said "folder $expected_folder" || fail "the demo did not get $expected_folder"
run_shown() {
  take_probe &&
    window_lines "" > /dev/null &&
    grep -q '^window .* text="DATA\\\\LEVEL[0-9]_DAT_0000"\|^window .* text="DATA_LEVEL[0-9]_DAT_0000"' "$probe"
}
wait_for run_shown || fail "no record's name as the caption during the run"
caption="$(sed -n 's/^window [^ ]* class="#32770" text="\(DATA_LEVEL[0-9]_DAT_0000\)".*/\1/p' "$probe" | head -n1)"
[ "$(control_field "$caption" 1005 enabled)" = 0 ] || fail "update enabled during the run"
[ "$(control_field "$caption" 1004 enabled)" = 0 ] || fail "exit enabled during the run"
control_line "$caption" 1008 | grep -qE ' text="File [123] of 3" ' ||
  fail "no \"File i of 3\" under the bars during the run"
screenshot win32-dialog-run.png
wait_for box_open || fail "no summary box"
# The second record's stand-in could not be put in place: the failure
# first, as the primary sentence, then the counts, under a warning.
window_lines "Done" | grep -qF 'class="Static" text="The update finished, but 1 file could not be updated.\n\nOk\t2/3\nSkip\t1 (0/1)\n"' ||
  fail "summary text"
window_lines "Done" | grep -q ' icon=warning' || fail "the summary box has no warning icon"
screenshot win32-dialog-summary.png
xdotool key Return
wait_for box_closed || fail "the summary box stays"
wait_for control_is "Done" 1005 enabled 1 || fail "update not enabled after the run"
[ "$(control_field "Done" 1004 enabled)" = 1 ] || fail "exit not enabled after the run"
[ "$(control_field "Done" 1006 pos)" = 3 ] || fail "the overall bar does not show 3 of 3"
wait_for demo_said "run ended" || fail "the run did not end"

# --- Again, cancelled; then exit ---------------------------------------------
click_control "Done" 1005
wait_for has_window "Browse for Folder" || fail "a second update opened no browser"
activate "Browse for Folder"
xdotool key Escape
wait_for demo_said "cancelled" || fail "cancelling the browser"
wait_for control_is "Done" 1005 enabled 1 || fail "update not enabled after a cancel"
click_control "Done" 1004
await_exit 0 "exit"

# --- Stopped from the close box -------------------------------------------
# Slower, so that the run lasts while the question is asked twice.
(cd "$work" && exec wine demo.exe --step-ms 100 > "$work/demo.out" 2>&1 < /dev/null) &
demo_pid=$!
wait_for has_window "$title" || fail "no dialog for the second run"
click_control "$title" 1005
wait_for has_window "$browser" || fail "no browser for the second run"
click_desktop_item
go_to "$work/pick/again"
wait_for control_is "$browser" 1 enabled 1 || fail "OK disabled on the folder again"
xdotool key Return
wait_for demo_said "folder $(winepath -w "$work/pick/again" 2> /dev/null | tr -d '\r')" ||
  fail "the second run got no folder"
wait_for run_shown || fail "the second run shows no record"
# The close box: the top right of the caption of the dialog ($1, or the
# one captioned with a record's name).
click_close_box() {
  local caption l t r b
  take_probe
  caption="${1:-$(sed -n 's/^window [^ ]* class="#32770" text="\(DATA_LEVEL[0-9]_DAT_0000\)".*/\1/p' "$probe" | head -n1)}"
  [ -n "$caption" ] || return 1
  activate "$caption"
  IFS=, read -r l t r b <<< "$(window_field "$caption" rect)"
  xdotool mousemove $((r - 12)) $((t + 12))
  sleep 0.2
  xdotool click 1
}
question_open() { take_probe && [ -n "$(control_line "$title" 6)" ]; }
click_close_box || fail "no dialog to close"
wait_for question_open || fail "the close box asked nothing during the run"
window_lines "$title" | grep -qF 'class="Static" text="Stop the update? The files already updated stay updated. Running the update again finishes it."' ||
  fail "the stop question's text"
[ "$(control_field "$title" 6 text)" = '"&Stop"' ] || fail "the stop button"
[ "$(control_field "$title" 7 text)" = '"&Continue"' ] || fail "the continue button"
screenshot win32-stop-question.png
# Enter is Continue: the run goes on.
activate "$title"
xdotool key Return
wait_for demo_said "asked: continue" || fail "Enter did not continue"
running || fail "the run ended on Continue"
click_close_box || fail "no dialog to close a second time"
wait_for question_open || fail "the close box asked nothing the second time"
click_control "$title" 6
wait_for demo_said "asked: stop" || fail "Stop was not taken"
stopped_box() { take_probe && window_lines "Error" | grep -q 'class="Button" text="OK"'; }
wait_for stopped_box || fail "no interrupted box"
window_lines "Error" | grep -qF 'class="Static" text="The update was interrupted. Run it again to finish it."' ||
  fail "the interrupted box's text"
window_lines "Error" | grep -q ' icon=warning' || fail "the interrupted box has no warning icon"
activate "Error"
xdotool key Return
await_exit 130 "a stop"
# Every stand-in old or new, none left aside, not all of them new.
news=0
for i in 1 2 3; do
  case "$(cat "$work/pick/again/DATA_LEVEL${i}_DAT_0000")" in
    old) ;;
    new) news=$((news + 1)) ;;
    *) fail "stand-in $i is neither old nor new" ;;
  esac
done
[ "$news" -lt 3 ] || fail "the stopped run put every stand-in in place"
[ -z "$(ls "$work/pick/again" | grep '\.new$')" ] || fail "a stand-in was left aside"

# --- The close box while idle: as exit ------------------------------------
(cd "$work" && exec wine demo.exe > "$work/demo.out" 2>&1 < /dev/null) &
demo_pid=$!
wait_for has_window "$title" || fail "no dialog for the idle close"
click_close_box "$title" || fail "no dialog to close while idle"
await_exit 0 "the idle close"
if grep -q "asked:" "$work/demo.out"; then fail "the idle close asked"; fi

# --- Start-up without resources -------------------------------------------
# The template itself carries none: an error box owned by no window, then -1.
(cd "$work" && exec wine demo-template.exe > "$work/demo.out" 2>&1 < /dev/null) &
demo_pid=$!
wait_for has_window "Error" || fail "no start-up error box"
window_lines "Error" | grep -q 'class="Static" text="\[Init\]:\\n\\nno patcher resources\\n"' ||
  fail "the start-up box's text"
window_lines "Error" | grep -q ' icon=error' || fail "the start-up box has no error icon"
lacks_window "$title" || fail "a dialog beside the start-up error"
activate "Error"
xdotool key Return
await_exit 255 "the start-up box"
echo "win32_dialog_e2e: passed"
