# Sourced by the benchmarks: packages of the npm registry, fetched once with
# npm pack into a cache outside the tree (DELTAUP_BENCH_CACHE, by default
# ~/.cache/deltaup-bench) and unpacked there.
bench_cache="${DELTAUP_BENCH_CACHE:-$HOME/.cache/deltaup-bench}"

# The unpacked folder of a package ("name@version").
npm_package() {
  local package="$1" dir="$bench_cache/${1//[@\/]/_}"
  if [ ! -f "$dir/package/package.json" ]; then
    command -v npm >/dev/null || { echo "npm fetches $package" >&2; return 1; }
    mkdir -p "$dir"
    (cd "$dir" && npm pack --silent "$package" >/dev/null && tar xzf ./*.tgz)
  fi
  echo "$dir/package"
}

# One file of a package.
npm_file() { echo "$(npm_package "$1")/$2"; }
