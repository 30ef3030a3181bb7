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
