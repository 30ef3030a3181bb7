#!/usr/bin/env bash
# Installs what is missing, builds, makes a demo product's patcher and runs
# it on a copy of the old version, in the console.
set -euo pipefail
DELTAUP_ROOT="$(cd "$(dirname "$0")" && pwd)"
. "$DELTAUP_ROOT/scripts/deps.sh"
deltaup_install_deps
deltaup_build "$DELTAUP_ROOT/build"
bin="$DELTAUP_ROOT/build/bin"
demo="$DELTAUP_ROOT/demo"
rm -rf "$demo" && mkdir -p "$demo"
old="$demo/old" new="$demo/new" install="$demo/install"

. "$DELTAUP_ROOT/scripts/demo_product.sh"
echo "== generating the demo product (old and new version)"
deltaup_demo_product "$old" "$new"
du -sh "$old" "$new"

echo "== making the patcher"
"$bin/deltaup" make --old "$old" --new "$new" --title "Demo Product" \
  --base-file Game.exe -o "$demo/DemoPatch"
ls -l "$demo/DemoPatch"

echo "== patching a copy of the old version"
cp -r "$old" "$install"
(cd "$demo" && ./DemoPatch --console --folder "$install")

if diff -r "$new" "$install"; then
  echo "== the copy now equals the new version"
else
  echo "== the copy differs from the new version" >&2
  exit 1
fi

# The Windows patcher of the same product, made from the Windows edition's
# deltaup-patcher.exe and run under Wine on a second copy, where the cross
# compiler and Wine can be installed.
if ! deltaup_install_windows_deps; then
  echo "== Windows patcher skipped: the mingw-w64 compiler or Wine cannot be installed"
  exit 0
fi
echo "== making the Windows patcher"
windows="$DELTAUP_ROOT/build-windows"
deltaup_build_windows "$windows" >/dev/null
"$bin/deltaup" make -q --old "$old" --new "$new" --title "Demo Product" \
  --base-file Game.exe --patcher "$windows/bin/deltaup-patcher.exe" -o "$demo/DemoPatch.exe"
ls -l "$demo/DemoPatch.exe"
echo "== patching a second copy under Wine"
cp -r "$old" "$demo/install-windows"
(cd "$demo" && DELTAUP_WINEPREFIX="$windows/wine-prefix" "$DELTAUP_ROOT/cmake/wine-run.sh" \
  DemoPatch.exe --folder "Z:${demo//\//\\}\\install-windows")
if diff -r "$new" "$demo/install-windows"; then
  echo "== the Windows patcher's copy equals the new version too"
else
  echo "== the Windows patcher's copy differs from the new version" >&2
  exit 1
fi
