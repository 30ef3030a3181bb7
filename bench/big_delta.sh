#!/usr/bin/env bash
# Our generator on one large pair: an old file of BYTES pseudo-random bytes
# (default 4 GiB − 1, the format's largest) and a copy with a 64-byte
# stretch overwritten every 64 MiB. Prints the delta's size, the
# make time and peak memory, and checks that deltaup apply rebuilds the new
# file. Usage: bench/big_delta.sh [BYTES] (needs about 3 × BYTES of disk).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bytes="${1:-4294967295}"
DELTAUP_ROOT="$root"
. "$root/scripts/deps.sh"
deltaup_install_deps time
cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build-bench" -j 8 >/dev/null
bin="$root/build-bench/bin"
work="$(mktemp -d "${TMPDIR:-/tmp}/deltaup-big-XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Pseudo-random bytes from a fixed key: the same pair on every run.
openssl enc -aes-128-ctr -nosalt -pass pass:deltaup -pbkdf2 </dev/zero 2>/dev/null |
  head -c "$bytes" > "$work/old"
cp "$work/old" "$work/new"
for ((at = 12345; at + 64 < bytes; at += 64 << 20)); do
  printf 'a stretch of sixty-four bytes that the new version has instead' |
    dd of="$work/new" bs=1 seek="$at" conv=notrunc status=none
done
echo "old $(stat -c %s "$work/old") bytes, new $(stat -c %s "$work/new") bytes"
/usr/bin/time -f "make: %e s, peak %M KB" "$bin/deltaup" delta "$work/old" "$work/new" "$work/delta"
echo "delta: $(stat -c %s "$work/delta") bytes"
/usr/bin/time -f "apply: %e s, peak %M KB" "$bin/deltaup" apply "$work/delta" "$work/old" "$work/out"
cmp "$work/out" "$work/new" && echo "applied: identical"
