#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
DELTAUP_ROOT="$(cd "$(dirname "$0")" && pwd)"
. "$DELTAUP_ROOT/scripts/deps.sh"
deltaup_install_deps
build="$DELTAUP_ROOT/build"
deltaup_build "$build"
cd "$build"
ctest --output-on-failure -j "$(nproc)"
