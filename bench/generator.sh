#!/usr/bin/env bash
# Delta sizes of our generator against the delta library's and the peers
# (xdelta3 -9, bsdiff, zstd -19 --long --patch-from: other formats, for
# scale), with the time each takes to make its delta (one process), and the
# apply time of our deltas and the library's by deltaup apply (the driver
# the patcher runs). Every delta of both generators is applied by the
# driver and by the library's own apply (deltaup-library-apply) and
# compared with the new file.
# Pairs: three real release pairs from the npm registry (cached in
# ~/.cache/deltaup-bench), bench/run.sh's pairs (the project's programs at
# an earlier commit and now; synthetic pairs of the sizes given) and each
# file of the demo product, whose whole patchers are compared too.
# Usage: bench/generator.sh [--sizes "64 512 1907"] [--out FILE.md]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
sizes="64 512"
out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    *) echo "usage: bench/generator.sh [--sizes \"64 512 1907\"] [--out FILE.md]" >&2; exit 2 ;;
  esac
done

DELTAUP_ROOT="$root"
. "$root/scripts/deps.sh"
. "$root/scripts/demo_product.sh"
. "$root/bench/npm_cache.sh"
deltaup_install_deps xdelta3 bsdiff zstd time
command -v npm >/dev/null || { echo "bench/generator.sh: npm fetches the real pairs" >&2; exit 1; }
cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build-bench" -j 8 >/dev/null
bin="$root/build-bench/bin"
work="$(mktemp -d "${TMPDIR:-/tmp}/deltaup-generator-XXXXXX")"
trap 'rm -rf "$work"' EXIT
# The raw figures stay beside the report (or in the work folder without one).
results="${out:-$work/results}.jsonl"
: > "$results"

# Seconds of one run of a command.
seconds() { /usr/bin/time -f "%e" "$@" 2>&1 >/dev/null | tail -1; }

# Holds a delta to both appliers; the apply time is the driver's.
check_delta() {
  local delta="$1" old="$2" new="$3" dir="$4"
  "$bin/deltaup-library-apply" "$delta" "$old" "$dir/by-library" && cmp -s "$dir/by-library" "$new" ||
    { echo "the library's apply of $delta differs" >&2; exit 1; }
  local time
  time=$(seconds "$bin/deltaup" apply -f "$delta" "$old" "$dir/by-driver")
  cmp -s "$dir/by-driver" "$new" || { echo "the driver's apply of $delta differs" >&2; exit 1; }
  echo "$time"
}

# Measures one pair: $1 label, $2 old file, $3 new file.
measure() {
  local label="$1" old="$2" new="$3" dir="$work/pair"
  rm -rf "$dir" && mkdir -p "$dir"
  echo "== $label: $(stat -c %s "$old") -> $(stat -c %s "$new") bytes" >&2
  local row="{\"label\":\"$label\",\"new\":$(stat -c %s "$new")"
  local generator time size apply
  for generator in own library; do
    time=$(seconds "$bin/deltaup" delta -f --generator "$generator" "$old" "$new" "$dir/$generator")
    size=$(stat -c %s "$dir/$generator")
    apply=$(check_delta "$dir/$generator" "$old" "$new" "$dir")
    row+=",\"$generator\":[$size,$time,$apply]"
  done
  time=$(seconds xdelta3 -e -f -9 -B 2147483648 -s "$old" "$new" "$dir/x3")
  row+=",\"xdelta3\":[$(stat -c %s "$dir/x3"),$time]"
  # bsdiff needs about 17 times the file in memory and many minutes above
  # 100 MB (as in bench/run.sh): left out there.
  if [ "$(stat -c %s "$new")" -le $((100 << 20)) ]; then
    time=$(seconds bsdiff "$old" "$new" "$dir/bsd")
    row+=",\"bsdiff\":[$(stat -c %s "$dir/bsd"),$time]"
  fi
  if time=$(seconds zstd -q -f -19 --long=31 --patch-from="$old" "$new" -o "$dir/zst"); then
    [ -f "$dir/zst" ] && row+=",\"zstd\":[$(stat -c %s "$dir/zst"),$time]"
  fi
  echo "$row}" >> "$results"
  rm -rf "$dir"
}

measure "esbuild 0.24.0→0.24.2 bin/esbuild" \
  "$(npm_file @esbuild/linux-x64@0.24.0 bin/esbuild)" "$(npm_file @esbuild/linux-x64@0.24.2 bin/esbuild)"
measure "typescript 5.6.3→5.7.3 lib/typescript.js" \
  "$(npm_file typescript@5.6.3 lib/typescript.js)" "$(npm_file typescript@5.7.3 lib/typescript.js)"
measure "@next/swc-linux-x64-gnu 15.5.5→15.5.6 .node" \
  "$(npm_file @next/swc-linux-x64-gnu@15.5.5 next-swc.linux-x64-gnu.node)" \
  "$(npm_file @next/swc-linux-x64-gnu@15.5.6 next-swc.linux-x64-gnu.node)"

# bench/run.sh's real pairs: the project's programs 12 commits ago and now.
earlier=$(git -C "$root" rev-list --max-count=1 --skip=12 HEAD)
git -C "$root" worktree add -q --detach "$work/earlier" "$earlier"
cmake -S "$work/earlier" -B "$work/earlier-build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$work/earlier-build" -j 8 >/dev/null 2>&1 || true
for program in deltaup-patcher delta_tests shell_tests; do
  if [ -f "$work/earlier-build/bin/$program" ]; then
    measure "real-$program" "$work/earlier-build/bin/$program" "$bin/$program"
  fi
done
git -C "$root" worktree remove --force "$work/earlier"
rm -rf "$work/earlier-build"

for size in $sizes; do
  mkdir -p "$work/synthetic"
  python3 "$root/bench/make_pair.py" "$work/synthetic" "$size"
  measure "synthetic-${size}MB" "$work/synthetic/old" "$work/synthetic/new"
  rm -rf "$work/synthetic"
done

deltaup_demo_product "$work/demo/old" "$work/demo/new"
for file in Game.exe data/maps/level1.map data/maps/level2.map data/sound/music.pak readme.txt; do
  measure "demo $file" "$work/demo/old/$file" "$work/demo/new/$file"
done
row="{\"patchers\":{"
for generator in own library; do
  time=$(seconds "$bin/deltaup" make -f --generator "$generator" --jobs 1 --old "$work/demo/old" \
    --new "$work/demo/new" --title Demo --base-file Game.exe -o "$work/demo/$generator")
  row+="\"$generator\":[$(stat -c %s "$work/demo/$generator"),$time],"
done
echo "${row%,}}}" >> "$results"

if [ -n "$out" ]; then
  python3 "$root/bench/generator_report.py" "$results" > "$out"
  cat "$out"
else
  python3 "$root/bench/generator_report.py" "$results"
fi
