#!/usr/bin/env bash
# Runs the fuzz targets (delta, delta_both, resource_store, patch_record), built with
# clang in build-fuzz/ (or $DELTAUP_FUZZ_BUILD).
#   fuzz/run.sh TARGET SECONDS [PROCESSES]  fuzzes one target for SECONDS
#   fuzz/run.sh all SECONDS [PROCESSES]     fuzzes every target at the same time
#   fuzz/run.sh replay TARGET               runs TARGET once over each seed
# PROCESSES (default 1) fuzzers per target share one corpus. New inputs are
# kept in build-fuzz/fuzz/work/TARGET, findings go to
# build-fuzz/fuzz/findings/TARGET, the fuzzers' output to
# build-fuzz/fuzz/logs/TARGET; at the end each target's executions, exec/s,
# corpus size and findings are printed.
set -euo pipefail
DELTAUP_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
build="${DELTAUP_FUZZ_BUILD:-$DELTAUP_ROOT/build-fuzz}"
targets=(delta delta_both resource_store patch_record)

# delta_both (both delta backends) starts from the delta target's seeds.
corpus_of() { [ "$1" = delta_both ] && echo delta || echo "$1"; }

usage() {
  sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0" >&2
  exit 2
}

is_target() {
  local t
  for t in "${targets[@]}"; do [ "$t" = "$1" ] && return 0; done
  return 1
}

# Temporary files go below the build, so that a crash leaves none elsewhere.
replay() {
  local target="$1"
  local seeds=("$build/fuzz/corpus/$(corpus_of "$target")"/seed-*)
  local tmp="$build/fuzz/tmp/replay-$target"
  mkdir -p "$tmp"
  TMPDIR="$tmp" "$build/bin/${target}_fuzz" "${seeds[@]}"
  rm -rf "$tmp"
  echo "$target: replayed ${#seeds[@]} seeds"
}

# One target for the given time in the given number of processes.
fuzz_target() {
  local target="$1" seconds="$2" processes="$3"
  local area="$build/fuzz"
  mkdir -p "$area/work/$target" "$area/findings/$target" "$area/logs/$target" \
           "$area/tmp/$target"
  rm -f "$area/logs/$target"/*
  local i
  for i in $(seq 1 "$processes"); do
    (
      status=0
      TMPDIR="$area/tmp/$target" "$build/bin/${target}_fuzz" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=2 \
        -print_final_stats=1 -artifact_prefix="$area/findings/$target/" \
        "$area/work/$target" "$area/corpus/$(corpus_of "$target")" >"$area/logs/$target/$i.log" 2>&1 ||
        status=$?
      echo "$status" >"$area/logs/$target/$i.status"
    ) &
  done
  wait
  rm -rf "$area/tmp/$target"
}

summarize() {
  local target="$1" seconds="$2"
  local area="$build/fuzz"
  local runs
  runs=$(cat "$area/logs/$target"/*.log | sed -n 's/^stat::number_of_executed_units: //p' |
         awk '{ s += $1 } END { print s + 0 }')
  local corpus findings failed
  corpus=$(find "$area/work/$target" -type f | wc -l)
  findings=$(find "$area/findings/$target" -type f | wc -l)
  # A leak found only at exit leaves no input behind, just the failed process.
  failed=$(grep -L '^0$' "$area/logs/$target"/*.status | wc -l)
  echo "$target: $runs executions in ${seconds} s ($((runs / seconds)) exec/s)," \
       "corpus $corpus inputs, findings $findings, failed processes $failed"
  find "$area/findings/$target" -type f -printf '  %p\n'
  grep -L '^0$' "$area/logs/$target"/*.status | sed 's/status$/log/; s/^/  /'
}

[ $# -ge 2 ] || usage
if [ "$1" = replay ]; then
  is_target "$2" || usage
  replay "$2"
  exit
fi
what="$1" seconds="$2" processes="${3:-1}"
[[ "$seconds" =~ ^[1-9][0-9]*$ && "$processes" =~ ^[1-9][0-9]*$ ]] || usage
if [ "$what" = all ]; then
  chosen=("${targets[@]}")
else
  is_target "$what" || usage
  chosen=("$what")
fi

. "$DELTAUP_ROOT/scripts/deps.sh"
deltaup_install_fuzz_deps
if ! output=$(deltaup_build_fuzz "$build" 2>&1); then
  echo "$output" >&2
  exit 1
fi
for target in "${chosen[@]}"; do
  fuzz_target "$target" "$seconds" "$processes" &
done
wait
for target in "${chosen[@]}"; do
  summarize "$target" "$seconds"
done
