# Sourced by the Windows patcher's script tests:
#   . windows_patcher_setup.sh NAME PATCHER_EXE DELTAUP WINE_RUN WINE_PREFIX
# Sets template, deltaup and wine_run, the prefix for cmake/wine-run.sh,
# skip and fail (with NAME in their lines), and moves into a new work folder
# removed at exit. Skips (exit 77) without the Linux tool or Wine.
set -euo pipefail
script_name="$1"
[ $# -eq 5 ] || { echo "usage: $script_name.sh PATCHER_EXE DELTAUP WINE_RUN WINE_PREFIX" >&2; exit 2; }
template="$2" deltaup="$3" wine_run="$4"
export DELTAUP_WINEPREFIX="$5"
skip() { echo "$script_name: SKIPPED: $*"; exit 77; }
fail() { echo "$script_name: FAILED: $*" >&2; exit 1; }
[ -x "$deltaup" ] || skip "no Linux deltaup at $deltaup (build the Linux edition first)"
command -v wine >/dev/null || skip "wine is missing (scripts/deps.sh installs it)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
