#!/usr/bin/env bash
# Times `deltaup apply` against `cp` of the same new file on a 256 MB pair
# (old, and new = old with scattered changes and one insertion), and prints
# the ratio and the apply's peak resident memory. Also checks the result.
# Usage: bench/delta_apply.sh [SIZE_MB]   (build first: ./test.sh or cmake)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tool="$root/build/bin/deltaup"
size_mb="${1:-256}"
work="$(mktemp -d "${TMPDIR:-/tmp}/deltaup-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time (Debian package: time)" >&2; exit 1; }

python3 - "$work" "$size_mb" <<'PY'
import random, sys
work, size = sys.argv[1], int(sys.argv[2]) << 20
rng = random.Random(1)
old = bytearray(b"".join(rng.randbytes(1 << 20) for _ in range(size >> 20)))
with open(f"{work}/old", "wb") as f:
    f.write(old)
for _ in range(200):                       # scattered changes
    at = rng.randrange(size - 64)
    old[at:at + 64] = rng.randbytes(64)
at = rng.randrange(size)                    # one insertion
new = old[:at] + rng.randbytes(4096) + old[at:]
with open(f"{work}/new", "wb") as f:
    f.write(new)
PY

seconds() { /usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -1; }
echo "pair: $(stat -c %s "$work/old") -> $(stat -c %s "$work/new") bytes"
read -r make_s make_kb < <(seconds "$tool" delta "$work/old" "$work/new" "$work/d.xd")
echo "delta: $(stat -c %s "$work/d.xd") bytes, made in ${make_s}s (peak ${make_kb} KB)"
cat "$work/new" > /dev/null   # warm cache for both runs
read -r cp_s cp_kb < <(seconds cp "$work/new" "$work/copy")
read -r apply_s apply_kb < <(seconds "$tool" apply "$work/d.xd" "$work/old" "$work/out")
cmp "$work/new" "$work/out"
echo "cp:    ${cp_s}s"
echo "apply: ${apply_s}s, peak RSS ${apply_kb} KB (output verified byte for byte)"
python3 -c "import sys; c, a = float(sys.argv[1]), float(sys.argv[2]); print(f'ratio apply/cp: {a / max(c, 0.01):.1f}')" "$cp_s" "$apply_s"
