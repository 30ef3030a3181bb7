#!/usr/bin/env bash
# Runs a Windows program under Wine, for CTest and the tests' discovery.
# The prefix is the build's own (DELTAUP_WINEPREFIX, or wine-prefix beside
# the program's bin/ folder); the Wine server and its helper processes are
# started once, with their output on /dev/null: started on a test's output
# pipe they would hold it open, and CTest would wait for them.
set -euo pipefail
program="$1"
if [ -z "${DELTAUP_WINEPREFIX:-}" ]; then
  DELTAUP_WINEPREFIX="$(cd "$(dirname "$program")/.." && pwd)/wine-prefix"
fi
export WINEPREFIX="$DELTAUP_WINEPREFIX"
export WINEDEBUG="${WINEDEBUG:--all}"
# No desktop menus or file associations from the test prefix.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-winemenubuilder.exe=d;mscoree=;mshtml=}"
mkdir -p "$WINEPREFIX"
# Without address randomisation: Debian's Wine has no preloader to keep the
# addresses Windows programs need free, and now and then the system puts
# something there first (the program then ends at once, "failed to map the
# shared user data"). Where the system refuses that, as it is.
fixed_addresses=(setarch "$(uname -m)" -R)
"${fixed_addresses[@]}" true 2>/dev/null || fixed_addresses=()
(
  flock 9
  # -p60: the server stays while tests come and go, and leaves a minute
  # after the last one. It ends at once with status 2 when this prefix's
  # server is already up; a new one gets its helpers started here. Neither
  # keeps the lock open.
  if wineserver -p60 </dev/null >/dev/null 2>&1 9>&-; then
    "${fixed_addresses[@]}" wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$WINEPREFIX.lock"
exec "${fixed_addresses[@]}" wine "$@"
