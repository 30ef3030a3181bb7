#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   ./test.sh             the test suite in build/ (the kill sweep with a few
#                         dozen kills), then each fuzz target once over its
#                         seed corpus (clang, in build-fuzz/)
#   ./test.sh --long      the same, the kill sweep with 200 kills or more
#   ./test.sh --sanitize  the test suite built with AddressSanitizer,
#                         LeakSanitizer and UBSan, in build-sanitize/
#   ./test.sh --german    the test suite in build/ run in a German locale
#                         (LANG, LC_ALL and LANGUAGE), as a user's machine
#                         may be: each test sets the locale it reads texts in
#   ./test.sh --library   the test suite with the programs on the delta
#                         library's backend (DELTAUP_DELTA_BACKEND=library),
#                         in build-library/
#   ./test.sh --windows   the Windows edition's suite alone (below)
# The Windows edition is built in build-windows/ with mingw-w64 and its
# tests run under Wine, after the Linux suite, wherever the cross compiler
# and Wine can be installed.
set -euo pipefail
DELTAUP_ROOT="$(cd "$(dirname "$0")" && pwd)"
. "$DELTAUP_ROOT/scripts/deps.sh"
mode="${1:-}"
case "$mode" in
  "" | --sanitize | --german | --library | --windows) ;;
  --long) export DELTAUP_LONG=1 ;;
  *) echo "usage: $0 [--long | --sanitize | --german | --library | --windows]" >&2; exit 2 ;;
esac
deltaup_install_deps

# The Windows edition's build and tests (CTest starts each program through
# cmake/wine-run.sh, in the build's own Wine prefix).
windows_suite() {
  local build="$DELTAUP_ROOT/build-windows"
  deltaup_build_windows "$build" &&
    (cd "$build" && ctest --output-on-failure -j "$(nproc)") || return
  grep -h -E "fault points swept|^kill sweep" "$build/Testing/Temporary/LastTest.log" || true
}
if [ "$mode" = --windows ]; then
  deltaup_install_windows_deps || { echo "The mingw-w64 compiler or Wine cannot be installed." >&2; exit 1; }
  windows_suite
  exit
fi

if [ "$mode" = --sanitize ]; then
  build="$DELTAUP_ROOT/build-sanitize"
  deltaup_build "$build" -DDELTAUP_SANITIZE=ON
  deltaup_sanitizer_env "$build"
  cd "$build"
  ctest --output-on-failure -j "$(nproc)"
  exit
fi

if [ "$mode" = --library ]; then
  build="$DELTAUP_ROOT/build-library"
  deltaup_build "$build" -DDELTAUP_DELTA_BACKEND=library
  cd "$build"
  ctest --output-on-failure -j "$(nproc)"
  exit
fi

build="$DELTAUP_ROOT/build"
deltaup_build "$build"
if [ "$mode" = --german ]; then
  deltaup_ensure_locale de_DE.UTF-8
  cd "$build"
  LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 LANGUAGE=de ctest --output-on-failure -j "$(nproc)"
  exit
fi
(cd "$build" && ctest --output-on-failure -j "$(nproc)")
# The figures of the fault and kill sweeps.
grep -h -E "fault points swept|^kill sweep" "$build/Testing/Temporary/LastTest.log" || true

if deltaup_install_windows_deps; then
  windows_suite
else
  echo "Windows edition skipped: the mingw-w64 compiler or Wine cannot be installed."
fi

if deltaup_install_fuzz_deps && command -v clang++ >/dev/null; then
  deltaup_build_fuzz "$DELTAUP_ROOT/build-fuzz"
  cd "$DELTAUP_ROOT/build-fuzz"
  ctest --output-on-failure -L fuzz
else
  echo "Fuzz corpus replay skipped: clang with libFuzzer cannot be installed."
fi
