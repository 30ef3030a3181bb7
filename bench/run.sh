#!/usr/bin/env bash
# The patch run side by side with its peers and with the floor of its work.
# For each pair (real files of the project's own builds; release pairs from
# the npm registry: the esbuild binary, typescript.js and next-swc's .node;
# synthetic pairs of 64 MB, 512 MB, 2.0 GB and the format's largest, 4 GiB
# - 1 bytes) it times, with hyperfine (warm cache, medians):
#   deltaup apply; the whole patcher run in the console on a fresh copy of
#   the old file (CRC pass, apply, replace, fsync), on all cores and on two
#   (taskset -c 0,1); xdelta3 -d; bspatch; zstd -d --patch-from; and the
#   floor (CRC-32 of old + MD5 of new), with zlib's CRC and EDSIO's MD5 and
#   with the faster code the patcher uses.
# Then a product tree (typescript 5.6.3 -> 5.7.3 from the npm registry): one
# patcher run on all cores, on two and on one, against the peers in a shell
# loop over its files and the floor over every file the run reads and
# writes, and checks that the console's report of a run on all cores is the
# one of a run on one core. Then deltaup make on a tree of 32 large files,
# on one core and on all. npm packages are cached outside the tree
# (bench/npm_cache.sh). The report replaces the part of docs/performance.md
# between its bench markers (or is the whole of another --out file).
# Usage: bench/run.sh [--sizes "64 512 1907 max"] [--runs N] [--out FILE.md]
#                     [--sets "real npm tree synthetic make"]
#                     [--backend library|portable]  (the programs' delta backend)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
sizes="64 512 1907 max"  # 1907 MiB is 2.0 GB; max is 4 GiB - 1 bytes
runs=3
out="$root/docs/performance.md"
sets="real npm tree synthetic make"
backend=portable
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --sets) sets="$2"; shift 2 ;;
    --backend) backend="$2"; shift 2 ;;
    *) echo "usage: bench/run.sh [--sizes \"64 512 1907 max\"] [--runs N] [--out FILE.md] [--sets \"real npm tree synthetic make\"]" >&2; exit 2 ;;
  esac
done
has_set() { [[ " $sets " == *" $1 "* ]]; }

DELTAUP_ROOT="$root"
. "$root/scripts/deps.sh"
. "$root/bench/npm_cache.sh"
deltaup_install_deps hyperfine xdelta3 bsdiff zstd time python3 util-linux
# A build of its own, so that work in build/ cannot change the programs timed.
deltaup_build "$root/build-bench-$backend" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDELTAUP_DELTA_BACKEND="$backend" >/dev/null
bin="$root/build-bench-$backend/bin"
work="$(mktemp -d "${TMPDIR:-/tmp}/deltaup-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
results="$out.jsonl"
: > "$results"
record() { echo "$1" | tr -d "\n" >> "$results"; echo >> "$results"; }
record "{\"backend\":\"$backend\"}"

peak_kb() { /usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -1; }

# hyperfine's median seconds of one command.
median() {
  local name="$1"; shift
  hyperfine --style none --runs "$runs" --warmup 1 --export-json "$work/$name.json" "$@" >/dev/null
  python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['results'][0]['median'])" \
    "$work/$name.json"
}

# Benchmarks one pair: $1 label, $2 old file, $3 new file.
bench_pair() {
  local label="$1" old="$2" new="$3" dir="$work/$1"
  mkdir -p "$dir/o" "$dir/n" "$dir/run"
  ln "$old" "$dir/o/f.bin"; ln "$new" "$dir/n/f.bin"
  echo "== $label: $(stat -c %s "$old") -> $(stat -c %s "$new") bytes" >&2
  "$bin/deltaup" delta "$old" "$new" "$dir/d.xd"
  "$bin/deltaup" make --old "$dir/o" --new "$dir/n" --title Bench --base-file f.bin \
    -o "$dir/patcher" >/dev/null
  xdelta3 -e -f -9 -B 2147483648 -s "$old" "$new" "$dir/x3" 2>/dev/null
  local long="--long=31 --memory=2048MB"
  # Peers that cannot take a pair are left out of its row (null).
  local have_zstd=1
  zstd -q -f -9 --long=31 --patch-from="$old" "$new" -o "$dir/zst" 2>/dev/null || have_zstd=0
  local have_bsdiff=1
  # bsdiff needs about 17 times the file in memory and took more than ten
  # minutes for 512 MB here, so it is left out above 100 MB.
  if [ "$(stat -c %s "$new")" -le $((100 << 20)) ]; then
    bsdiff "$old" "$new" "$dir/bsd"
  else
    have_bsdiff=0
  fi
  local floor fast_floor
  floor=$(median "$label-floor" "'$bin/deltaup-floor' '$old' '$new'")
  fast_floor=$(median "$label-fast-floor" "'$bin/deltaup-floor' --fast '$old' '$new'")
  local apply patcher x3 zst="null" bsd="null"
  apply=$(median "$label-apply" "'$bin/deltaup' apply -f '$dir/d.xd' '$old' '$dir/out'")
  patcher=$(median "$label-patcher" --prepare "cp '$old' '$dir/run/f.bin'; sync" \
    "cd '$dir/run' && '$dir/patcher' --console --folder . >/dev/null")
  cmp "$dir/run/f.bin" "$new"
  local patcher2
  patcher2=$(median "$label-patcher-2" --prepare "cp '$old' '$dir/run/f.bin'; sync" \
    "cd '$dir/run' && taskset -c 0,1 '$dir/patcher' --console --folder . >/dev/null")
  x3=$(median "$label-xdelta3" "xdelta3 -d -f -B 2147483648 -s '$old' '$dir/x3' '$dir/out'")
  [ $have_zstd = 1 ] && zst=$(median "$label-zstd" "zstd -q -d -f $long --patch-from='$old' '$dir/zst' -o '$dir/out'")
  [ $have_bsdiff = 1 ] && bsd=$(median "$label-bspatch" "bspatch '$old' '$dir/out' '$dir/bsd'")
  cp "$old" "$dir/run/f.bin"; sync
  local rss_patcher rss_apply rss_x3 rss_zst="null" rss_bsd="null"
  rss_patcher=$(cd "$dir/run" && peak_kb "$dir/patcher" --console --folder .)
  rss_apply=$(peak_kb "$bin/deltaup" apply -f "$dir/d.xd" "$old" "$dir/out")
  rss_x3=$(peak_kb xdelta3 -d -f -B 2147483648 -s "$old" "$dir/x3" "$dir/out")
  [ $have_zstd = 1 ] && rss_zst=$(peak_kb zstd -q -d -f $long --patch-from="$old" "$dir/zst" -o "$dir/out")
  [ $have_bsdiff = 1 ] && rss_bsd=$(peak_kb bspatch "$old" "$dir/out" "$dir/bsd")
  local bsd_size="null" zst_size="null"
  [ $have_zstd = 1 ] && zst_size=$(stat -c %s "$dir/zst")
  [ $have_bsdiff = 1 ] && bsd_size=$(stat -c %s "$dir/bsd")
  record "{\"label\":\"$label\",\"old\":$(stat -c %s "$old"),\"new\":$(stat -c %s "$new"),
    \"floor\":$floor, \"fast_floor\":$fast_floor,
    \"tools\":{
     \"deltaup apply\":[$apply,$(stat -c %s "$dir/d.xd"),$rss_apply],
     \"patcher run\":[$patcher,$(stat -c %s "$dir/d.xd"),$rss_patcher],
     \"patcher run, 2 cores\":[$patcher2,$(stat -c %s "$dir/d.xd"),$rss_patcher],
     \"xdelta3 -d\":[$x3,$(stat -c %s "$dir/x3"),$rss_x3],
     \"bspatch\":[$bsd,$bsd_size,$rss_bsd],
     \"zstd --patch-from\":[$zst,$zst_size,$rss_zst]}}"
  rm -rf "$dir"
}

# Real files: the project's own programs built at an earlier commit and now.
real_pairs() {
  local earlier
  earlier=$(git -C "$root" rev-list --max-count=1 --skip=12 HEAD)
  git -C "$root" worktree add -q --detach "$work/earlier" "$earlier"
  cmake -S "$work/earlier" -B "$work/earlier-build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$work/earlier-build" -j "$(nproc)" >/dev/null 2>&1 || true
  for program in deltaup-patcher delta_tests shell_tests; do
    if [ -f "$work/earlier-build/bin/$program" ] && [ -f "$bin/$program" ]; then
      bench_pair "real-$program" "$work/earlier-build/bin/$program" "$bin/$program"
    fi
  done
  git -C "$root" worktree remove --force "$work/earlier"
}

# A product tree, old and new folders ($2, $3) with the base file $4: the
# whole patcher run on all cores, on two and on one; each peer in a shell
# loop over the files that differ (a new file made against an empty one).
bench_tree() {
  local label="$1" old="$2" new="$3" base="$4" dir="$work/$1"
  mkdir -p "$dir/peers"
  echo "== $label" >&2
  "$bin/deltaup" make --old "$old" --new "$new" --title Bench --base-file "$base" \
    -o "$dir/patcher" -q
  : > "$dir/empty"
  printf x > "$dir/one-byte"  # bsdiff maps its old file, which an empty one cannot be
  local floor_args=() n=0 changed=0 added=0 f src
  local x3_bytes=0 zst_bytes=0 bsd_bytes=0
  : > "$dir/x3.sh"; : > "$dir/zst.sh"; : > "$dir/bsd.sh"
  while read -r f; do
    if [ -f "$old/$f" ]; then
      cmp -s "$old/$f" "$new/$f" && continue
      src="$old/$f"; changed=$((changed + 1)); floor_args+=("$src" "$new/$f")
    else
      src="$dir/empty"; added=$((added + 1)); floor_args+=(- "$new/$f")
    fi
    n=$((n + 1))
    xdelta3 -e -f -9 -s "$src" "$new/$f" "$dir/peers/$n.x3"
    zstd -q -f -19 --patch-from="$src" "$new/$f" -o "$dir/peers/$n.zst"
    local bsd_src="$src"
    [ "$src" = "$dir/empty" ] && bsd_src="$dir/one-byte"
    bsdiff "$bsd_src" "$new/$f" "$dir/peers/$n.bsd"
    x3_bytes=$((x3_bytes + $(stat -c %s "$dir/peers/$n.x3")))
    zst_bytes=$((zst_bytes + $(stat -c %s "$dir/peers/$n.zst")))
    bsd_bytes=$((bsd_bytes + $(stat -c %s "$dir/peers/$n.bsd")))
    echo "xdelta3 -d -f -s '$src' '$dir/peers/$n.x3' '$dir/out/$n'" >> "$dir/x3.sh"
    echo "zstd -q -d -f --patch-from='$src' '$dir/peers/$n.zst' -o '$dir/out/$n'" >> "$dir/zst.sh"
    echo "bspatch '$bsd_src' '$dir/out/$n' '$dir/peers/$n.bsd'" >> "$dir/bsd.sh"
  done < <(cd "$new" && find . -type f | sort)
  local floor fast_floor
  floor=$(median "$label-floor" "'$bin/deltaup-floor' ${floor_args[*]}")
  fast_floor=$(median "$label-fast-floor" "'$bin/deltaup-floor' --fast ${floor_args[*]}")
  local fresh="rm -rf '$dir/run'; cp -r '$old' '$dir/run'; sync"
  local all two one
  all=$(median "$label-patcher" --prepare "$fresh" "cd '$dir/run' && '$dir/patcher' --console --folder . >/dev/null")
  diff -r "$dir/run" "$new" >/dev/null
  # The report of a run on all cores is the one of a run one file at a time.
  eval "$fresh"; (cd "$dir/run" && "$dir/patcher" --console --folder . > "$dir/report-all")
  eval "$fresh"; (cd "$dir/run" && taskset -c 0 "$dir/patcher" --console --folder . > "$dir/report-one")
  local same_report=false
  cmp -s "$dir/report-all" "$dir/report-one" && same_report=true
  two=$(median "$label-patcher-2" --prepare "$fresh" "cd '$dir/run' && taskset -c 0,1 '$dir/patcher' --console --folder . >/dev/null")
  one=$(median "$label-patcher-1" --prepare "$fresh" "cd '$dir/run' && taskset -c 0 '$dir/patcher' --console --folder . >/dev/null")
  local outs="rm -rf '$dir/out'; mkdir '$dir/out'"
  local x3 zst bsd
  x3=$(median "$label-xdelta3" --prepare "$outs" "sh '$dir/x3.sh'")
  zst=$(median "$label-zstd" --prepare "$outs" "sh '$dir/zst.sh'")
  bsd=$(median "$label-bspatch" --prepare "$outs" "sh '$dir/bsd.sh'")
  eval "$fresh"
  local rss
  rss=$(cd "$dir/run" && peak_kb "$dir/patcher" --console --folder .)
  record "{\"tree\":{\"label\":\"$label\",\"changed\":$changed,\"added\":$added,
    \"old\":$(du -sb "$old" | cut -f1),\"new\":$(du -sb "$new" | cut -f1),
    \"floor\":$floor,\"fast_floor\":$fast_floor,\"cores\":$(nproc),
    \"patcher\":[$all,$two,$one],\"same_report\":$same_report,\"patcher_bytes\":$(stat -c %s "$dir/patcher"),\"rss\":$rss,
    \"peers\":{\"xdelta3 -d\":[$x3,$x3_bytes],\"bspatch\":[$bsd,$bsd_bytes],
    \"zstd --patch-from\":[$zst,$zst_bytes]}}}"
  rm -rf "$dir"
}

has_set real && real_pairs
if has_set npm; then
  bench_pair "npm-esbuild-0.24.0-0.24.2" "$(npm_file @esbuild/linux-x64@0.24.0 bin/esbuild)" \
    "$(npm_file @esbuild/linux-x64@0.24.2 bin/esbuild)"
  bench_pair "npm-typescript.js-5.6.3-5.7.3" "$(npm_file typescript@5.6.3 lib/typescript.js)" \
    "$(npm_file typescript@5.7.3 lib/typescript.js)"
  swc=next-swc.linux-x64-gnu.node
  bench_pair "npm-next-swc-15.5.5-15.5.6" "$(npm_file @next/swc-linux-x64-gnu@15.5.5 $swc)" \
    "$(npm_file @next/swc-linux-x64-gnu@15.5.6 $swc)"
fi
if has_set tree; then
  bench_tree "npm-typescript-5.6.3-5.7.3-tree" "$(npm_package typescript@5.6.3)" \
    "$(npm_package typescript@5.7.3)" package.json
fi
has_set synthetic || sizes=""
for size in $sizes; do
  mkdir -p "$work/pair-$size"
  python3 "$root/bench/make_pair.py" "$work/pair-$size" "$size"
  label="synthetic-${size}MB"
  [ "$size" = max ] && label="synthetic-4GiB-1"
  bench_pair "$label" "$work/pair-$size/old" "$work/pair-$size/new"
  rm -rf "$work/pair-$size"
done

if has_set make; then
# deltaup make over 32 files of 32 MB: one process at a time, then all cores.
# Twice as many files as this machine's cores, so that one core slowed by
# its neighbours on the host does not set the time of the whole tree.
make_files=32
mkdir -p "$work/tree/old" "$work/tree/new" "$work/pair-32"
python3 "$root/bench/make_pair.py" "$work/pair-32" 32
for i in $(seq 1 "$make_files"); do
  cp "$work/pair-32/old" "$work/tree/old/file$i.bin"
  cp "$work/pair-32/new" "$work/tree/new/file$i.bin"
  printf 'x%d' "$i" >> "$work/tree/new/file$i.bin"
done
printf 'base' > "$work/tree/old/base"; cp "$work/tree/old/base" "$work/tree/new/base"
printf 'base 1' > "$work/tree/old/game"; printf 'base 2' > "$work/tree/new/game"
once() {
  local name="$1"; shift
  hyperfine --style none --runs 1 --export-json "$work/$name.json" "$@" >/dev/null
  python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['results'][0]['median'])" \
    "$work/$name.json"
}
make_cmd() {
  echo "'$bin/deltaup' make --old '$work/tree/old' --new '$work/tree/new' --title T --base-file base -o '$work/tree/out' --jobs $1 -f >/dev/null"
}
make_one=$(once make-1 "$(make_cmd 1)")
make_all=$(once make-all "$(make_cmd "$(nproc)")")
record "{\"make\":{\"files\":$make_files,\"mb\":$(du -sm "$work/tree/old" | cut -f1),\"one\":$make_one,\"all\":$make_all,\"cores\":$(nproc)}}"
fi

python3 "$root/bench/report.py" "$results" "$runs" > "$work/report.md"
begin="<!-- bench/run.sh: begin -->" end="<!-- bench/run.sh: end -->"
if grep -qF "$begin" "$out" 2>/dev/null; then
  python3 - "$out" "$work/report.md" "$begin" "$end" <<'SPLICE'
import sys
out, report, begin, end = sys.argv[1:]
text = open(out).read()
head, rest = text.split(begin, 1)
tail = rest.split(end, 1)[1]
open(out, "w").write(head + begin + "\n" + open(report).read().rstrip() + "\n" + end + tail)
SPLICE
else
  cp "$work/report.md" "$out"
fi
cat "$work/report.md"
