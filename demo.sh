#!/usr/bin/env bash
# Installs what is missing, builds, and shows a delta round trip.
set -euo pipefail
DELTAUP_ROOT="$(cd "$(dirname "$0")" && pwd)"
. "$DELTAUP_ROOT/scripts/deps.sh"
deltaup_install_deps
deltaup_build "$DELTAUP_ROOT/build"
work="$DELTAUP_ROOT/demo"
rm -rf "$work" && mkdir -p "$work"
tool="$DELTAUP_ROOT/build/bin/deltaup"
head -c 4000000 /dev/zero | tr '\0' 'a' > "$work/old.bin"
{ head -c 1000000 "$work/old.bin"; echo "new in the middle"; tail -c +1000001 "$work/old.bin"; } > "$work/new.bin"
"$tool" delta "$work/old.bin" "$work/new.bin" "$work/old-to-new.xd"
"$tool" apply "$work/old-to-new.xd" "$work/old.bin" "$work/rebuilt.bin"
cmp "$work/new.bin" "$work/rebuilt.bin"
echo "delta of $(stat -c %s "$work/old-to-new.xd") bytes rebuilt the new file byte for byte"
