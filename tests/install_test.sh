#!/usr/bin/env bash
# The install and the Debian package, used as the README says: installs the
# build into a scratch prefix and runs the README's examples from its bin
# folder; then builds the .deb with cpack, checks its dependencies, unpacks
# it and runs the same examples from the unpacked tool. With
# DELTAUP_DEB_INSTALL=1, as root and with apt-get, it also installs the
# package system-wide, runs the examples with /usr/bin/deltaup and removes
# the package again.
#
# usage: install_test.sh CMAKE BUILD_DIR
# Exit status 77 (skipped) when the package tools are missing; the install
# part has run by then.
set -euo pipefail
cmake_command="$1" build="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/deltaup-install-XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A product in two versions, small enough to be quick.
make_product() {
  local root="$1"
  mkdir -p "$root/old/data" "$root/new/data"
  seq -f 'game code %06.0f' 1 3000 > "$root/old/Game.exe"
  { seq -f 'game code %06.0f' 1 3000; echo 'the new ending'; } > "$root/new/Game.exe"
  seq -f 'tile row %05.0f' 1 2000 > "$root/old/data/level1.map"
  seq -f 'tile row %05.0f' 2 2001 > "$root/new/data/level1.map"
  echo same | tee "$root/old/readme.txt" > "$root/new/readme.txt"
}

# The README's make, inspect and run of the patcher, with deltaup from bin.
run_examples() {
  local bin="$1" root="$2"
  make_product "$root"
  mkdir -p "$root/out"
  (cd "$root" && "$bin/deltaup" make --old old/ --new new/ --title "Demo Game" \
      --base-file Game.exe -o out/DemoGame-Update > make.log 2>&1) ||
    fail "$bin/deltaup make: $(cat "$root/make.log")"
  (cd "$root" && "$bin/deltaup" inspect out/DemoGame-Update --verify old/ > inspect.log) ||
    fail "$bin/deltaup inspect: $(cat "$root/inspect.log")"
  grep -q '^consistent: all 2 records match old/$' "$root/inspect.log" || fail "inspect said $(cat "$root/inspect.log")"
  cp -r "$root/old" "$root/install"
  (cd "$root" && ./out/DemoGame-Update --console --folder install > run.log 2>&1) ||
    fail "the patcher made by $bin/deltaup: $(cat "$root/run.log")"
  diff -r "$root/new" "$root/install" > /dev/null || fail "the install is not the new version"
  "$bin/deltaup" --version | grep -q '^deltaup [0-9]' || fail "$bin/deltaup --version"
}

check_man_pages() {
  local man_dir="$1"
  for page in deltaup deltaup-patcher; do
    [ -f "$man_dir/man1/$page.1.gz" ] || fail "no man page $page(1) in $man_dir"
    gzip -dc "$man_dir/man1/$page.1.gz" | grep -q '^\.TH "'"$page"'" "1"' ||
      fail "$page.1.gz is no man page"
  done
}

# cmake --install into a prefix.
prefix="$work/prefix"
"$cmake_command" --install "$build" --prefix "$prefix" > "$work/install.log" ||
  fail "cmake --install: $(cat "$work/install.log")"
[ -x "$prefix/lib/deltaup/deltaup-patcher" ] || fail "no patcher template in $prefix/lib/deltaup"
check_man_pages "$prefix/share/man"
run_examples "$prefix/bin" "$work/from-prefix"
echo "install: the README's examples work from $prefix/bin"

# The Debian package.
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" > /dev/null || { echo "SKIP: no $tool"; exit 77; }
done
cpack="$(dirname "$cmake_command")/cpack"
[ -x "$cpack" ] || cpack=cpack
(cd "$build" && "$cpack" -G DEB -B "$work/deb" > "$work/cpack.log" 2>&1) ||
  fail "cpack: $(cat "$work/cpack.log")"
deb="$(ls "$work"/deb/deltaup_*.deb)"
depends="$(dpkg-deb -f "$deb" Depends)"
for library in libc6 libstdc++6 libglib2.0-0; do
  [[ ", $depends" == *", $library "* || ", $depends" == *", $library," ]] ||
    fail "the package does not depend on $library: $depends"
done
dpkg-deb -x "$deb" "$work/unpacked"
check_man_pages "$work/unpacked/usr/share/man"
run_examples "$work/unpacked/usr/bin" "$work/from-deb"
echo "package: $(basename "$deb"), Depends: $depends; its examples work unpacked"

if [ "${DELTAUP_DEB_INSTALL:-0}" = 1 ]; then
  [ "$(id -u)" -eq 0 ] && command -v apt-get > /dev/null || { echo "SKIP: apt-get install needs root and apt"; exit 77; }
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" > "$work/apt.log" 2>&1 ||
    fail "apt-get install: $(cat "$work/apt.log")"
  run_examples /usr/bin "$work/from-apt"
  man -w deltaup-patcher > /dev/null || fail "man does not find deltaup-patcher(1)"
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq deltaup > /dev/null 2>&1
  echo "apt-get install ./$(basename "$deb"): the examples work with /usr/bin/deltaup"
fi
