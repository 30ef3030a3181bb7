#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   ./test.sh          every test, the kill sweep with a few dozen kills
#   ./test.sh --long   every test, the kill sweep with 200 kills or more
set -euo pipefail
DELTAUP_ROOT="$(cd "$(dirname "$0")" && pwd)"
case "${1:-}" in
  "") ;;
  --long) export DELTAUP_LONG=1 ;;
  *) echo "usage: $0 [--long]" >&2; exit 2 ;;
esac
. "$DELTAUP_ROOT/scripts/deps.sh"
deltaup_install_deps
build="$DELTAUP_ROOT/build"
deltaup_build "$build"
cd "$build"
ctest --output-on-failure -j "$(nproc)"
# The figures of the fault and kill sweeps.
grep -h -E "fault points swept|^kill sweep" Testing/Temporary/LastTest.log || true
