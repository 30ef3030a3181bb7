#!/usr/bin/env bash
# The shared libraries a made patcher needs on a player's machine: the C and
# C++ runtime, and GLib (with its PCRE) while the delta library's backend is
# the programs' (BACKEND library, the default). Anything else (GTK, the delta
# library, crypto, zlib, libdeflate) would keep the patcher from starting
# where it is missing, and fails this test. Then a patcher made by TOOL runs
# an update with every other library hidden: in a mount namespace of its
# own, the system's library folder holds only the libraries ldd listed
# (skipped where no mount namespace may be made).
#
# usage: patcher_libraries.sh PATCHER TOOL [BACKEND]
set -euo pipefail
patcher="$1" tool="$2" backend="${3:-library}"
command -v ldd > /dev/null || { echo "SKIP: no ldd"; exit 77; }
allowed='^(linux-vdso\.so|ld-linux-[^ ]*\.so|libc\.so|libm\.so|libstdc\+\+\.so|libgcc_s\.so'
[ "$backend" = portable ] || allowed+='|libglib-2\.0\.so|libpcre2-8\.so'
allowed+=')'
needed="$(ldd "$patcher" | awk '{print $1}' | sed 's|^.*/||')"
unexpected="$(grep -Ev "$allowed" <<< "$needed" || true)"
if [ -n "$unexpected" ]; then
  echo "FAIL: $patcher needs libraries a player may lack:" $unexpected
  exit 1
fi
echo "$patcher needs:" $needed

work="$(mktemp -d "${TMPDIR:-/tmp}/deltaup-libraries-XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/old" "$work/new"
seq -f 'game code %06.0f' 1 3000 > "$work/old/Game.exe"
{ seq -f 'game code %06.0f' 1 3000; echo 'the new ending'; } > "$work/new/Game.exe"
seq -f 'tile row %05.0f' 1 2000 > "$work/old/level1.map"
seq -f 'tile row %05.0f' 2 2001 > "$work/new/level1.map"
"$tool" make --old "$work/old" --new "$work/new" --title "Demo Game" --base-file Game.exe \
    --patcher "$patcher" -o "$work/update" -q || fail "deltaup make"
cp -r "$work/old" "$work/install"

# The folder the loader searches, and the libraries ldd found in it.
libdir="$(dirname "$(readlink -f "$(ldd "$patcher" | awk '/libc\.so/ {print $3}')")")"
mkdir "$work/libs"
for lib in $(ldd "$patcher" | awk '$2 == "=>" {print $3} $1 ~ /^\// {print $1}'); do
  cp -L "$lib" "$work/libs/$(basename "$lib")"
done
cp -L "$libdir"/ld-linux-*.so.* "$work/libs/"

# In the namespace the update runs with nothing else there; what it prints
# goes to a file outside, which the namespace still sees.
unshare -m --propagation private true 2> /dev/null ||
  { echo "SKIP: no mount namespace here"; exit 77; }
status=0
unshare -m --propagation private sh -c '
  mount --bind "$1" "$2" || exit 90
  [ ! -e "$2/libz.so.1" ] || exit 91  # zlib is on every system: gone now
  exec "$3" --console --folder "$4" > "$5" 2>&1
' hidden "$work/libs" "$libdir" "$work/update" "$work/install" "$work/run.log" || status=$?
[ "$status" -ne 90 ] || { echo "SKIP: cannot bind over $libdir"; exit 77; }
[ "$status" -ne 91 ] || fail "the libraries were not hidden"
[ "$status" -eq 0 ] || fail "the patcher, other libraries hidden, exited $status: $(cat "$work/run.log")"
diff -r "$work/new" "$work/install" > /dev/null || fail "the install is not the new version"
echo "the patcher updated the install with only $(ls "$work/libs" | tr '\n' ' ')"
