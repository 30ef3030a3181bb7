#!/usr/bin/env bash
# The patcher on each delta backend, side by side: for each synthetic pair
# of bench/make_pair.py (64 MB, 512 MB and 2.0 GB by default) it times with
# hyperfine (warm cache, medians) the whole patcher run in the console on a
# fresh copy of the old file (CRC pass, apply, replace, fsync), built with
# DELTAUP_DELTA_BACKEND=library and =portable, measures each run's peak RSS,
# and then applies every pair's delta with both backends through the
# differential test (exit value, texts, output length and MD5 must agree).
# Prints a Markdown table.
# Usage: bench/backends.sh [--sizes "64 512 1907"] [--runs N]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
sizes="64 512 1907"
runs=5
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    *) echo "usage: bench/backends.sh [--sizes \"64 512 1907\"] [--runs N]" >&2; exit 2 ;;
  esac
done

DELTAUP_ROOT="$root"
. "$root/scripts/deps.sh"
deltaup_install_deps hyperfine time python3
# Builds of their own, so that work in build/ cannot change the programs timed.
for backend in library portable; do
  deltaup_build "$root/build-bench-$backend" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDELTAUP_DELTA_BACKEND=$backend >/dev/null
done
work="$(mktemp -d "${TMPDIR:-/tmp}/deltaup-backends-XXXXXX")"
trap 'rm -rf "$work"' EXIT

median() {
  python3 -c "import json,sys; print('%.3f' % json.load(open(sys.argv[1]))['results'][0]['median'])" "$1"
}

echo "| pair | library: time | library: peak RSS | portable: time | portable: peak RSS |"
echo "|---|---|---|---|---|"
mkdir -p "$work/corpus"
for size in $sizes; do
  pair="$work/pair-$size"
  mkdir -p "$pair/o" "$pair/n" "$pair/run"
  python3 "$root/bench/make_pair.py" "$pair" "$size"
  ln "$pair/old" "$pair/o/f.bin"
  ln "$pair/new" "$pair/n/f.bin"
  row="| ${size} MiB"
  for backend in library portable; do
    bin="$root/build-bench-$backend/bin"
    "$bin/deltaup" make --old "$pair/o" --new "$pair/n" --title Bench --base-file f.bin \
      -o "$pair/patcher-$backend" >/dev/null
    hyperfine --style none --runs "$runs" --warmup 1 --export-json "$work/$size-$backend.json" \
      --prepare "cp '$pair/old' '$pair/run/f.bin'; sync" \
      "cd '$pair/run' && '$pair/patcher-$backend' --console --folder . >/dev/null" >/dev/null
    cp "$pair/old" "$pair/run/f.bin"
    sync
    rss=$(cd "$pair/run" && /usr/bin/time -f %M "$pair/patcher-$backend" --console --folder . \
            2>&1 >/dev/null | tail -1)
    cmp "$pair/run/f.bin" "$pair/new"
    row="$row | $(median "$work/$size-$backend.json") s | $((rss / 1024)) MiB"
  done
  echo "$row |"
  "$root/build-bench-library/bin/deltaup" delta "$pair/old" "$pair/new" "$work/corpus/pair-$size.delta"
  rm -rf "$pair/o" "$pair/n" "$pair/run" "$pair"/patcher-* "$pair/new"
  mv "$pair/old" "$work/corpus/pair-$size.old"
  rm -rf "$pair"
done
echo
DELTAUP_DIFFERENTIAL_CORPUS="$work/corpus" \
  "$root/build-bench-library/bin/delta_differential_tests" \
  --gtest_filter=DifferentialTest.CorpusFolders | grep -E "^differential|FAILED|OK \]"
