#!/usr/bin/env bash
# Runs a command with DISPLAY set to a private Xvfb server of its own, on the
# first free display, and stops the server afterwards. The exit status is the
# command's.
set -uo pipefail
if [ $# -eq 0 ]; then
  echo "usage: run_with_xvfb.sh COMMAND [ARG...]" >&2
  exit 2
fi
ready="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$ready" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$ready"' EXIT
for _ in $(seq 100); do
  [ -s "$ready" ] && break
  kill -0 "$server" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$ready" ] || { echo "Xvfb did not become ready" >&2; exit 1; }
DISPLAY=":$(head -n1 "$ready")" "$@"
