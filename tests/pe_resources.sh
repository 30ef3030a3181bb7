#!/usr/bin/env bash
# A Windows patcher made by `deltaup make` from a PE template, read back and
# signed by other programs' means:
#
#   tests/pe_resources.sh BUILD_DIR
#
# A small template is compiled with mingw-w64 (a console program with a
# dialog resource of its own); `deltaup make --patcher` writes the patch
# resources into it. wrestool (icoutils) lists them with their types and
# names and extracts each one's bytes, which must be the ones made; the
# template's own dialog is kept. osslsigncode signs the patcher with a
# certificate made here and verifies it; the signed file is refused as a
# template. deltaup inspect reads the resources. When Wine is there, the resource dump program reads the same
# resources through the Win32 calls the patcher uses.
# Exit 77 (skipped) while a tool is missing.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: pe_resources.sh BUILD_DIR" >&2; exit 2; }
build="$(cd "$1" && pwd)"
root="$(cd "$(dirname "$0")/.." && pwd)"
skip() { echo "pe_resources: SKIPPED: $*"; exit 77; }
fail() { echo "pe_resources: FAILED: $*" >&2; exit 1; }
cxx=x86_64-w64-mingw32-g++-posix
windres=x86_64-w64-mingw32-windres
for tool in "$cxx" "$windres" wrestool osslsigncode openssl; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/deps.sh installs it)"
done
deltaup="$build/bin/deltaup"
[ -x "$deltaup" ] || skip "no $deltaup"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# --- The template and the patcher ---------------------------------------
cat > template.rc <<'RC'
103 DIALOGEX 0, 0, 217, 62
STYLE 0x00C008C8
FONT 8, "MS Shell Dlg"
BEGIN
END
RC
echo 'int main() { return 0; }' > template.cc
"$windres" template.rc template.o
"$cxx" -static -O1 template.cc template.o -o deltaup-patcher.exe

mkdir -p old/Data new/Data
printf 'game v1\n' > old/Game.exe
printf 'game v2, longer\n' > new/Game.exe
head -c 5000 /dev/zero | tr '\0' 'a' > old/Data/map.dat
{ head -c 5000 /dev/zero | tr '\0' 'a'; echo changed; } > new/Data/map.dat
printf 'only new\n' > new/Data/added.txt
"$deltaup" make --old old --new new --title "Demo Product" --base-file Game.exe \
  --patcher deltaup-patcher.exe -o patcher.exe > make.log 2>&1 || fail "deltaup make: $(cat make.log)"

# deltaup inspect reads it as the patcher would.
"$deltaup" inspect patcher.exe > inspect.log 2>&1 || fail "deltaup inspect: $(cat inspect.log)"
grep -qx "title: Demo Product" inspect.log && grep -qx "records: 2" inspect.log ||
  fail "deltaup inspect read: $(cat inspect.log)"

# --- wrestool ------------------------------------------------------------
wrestool -l patcher.exe > listed.txt || fail "wrestool -l failed"
# wrestool prints a string name as its type's; the types and numbers are its own.
for type in PATCH PATCH_TITLE PATCH_BASEFILE PATCH_NEWFILE PATCH_UPDATEMODE; do
  grep -q -- "--type='$type' " listed.txt || fail "wrestool lists no type $type: $(cat listed.txt)"
done
grep -q -- "--type=5 --name=103 " listed.txt || fail "the template's dialog 103 is gone"
grep -q -- "--type=14 --name='ICON' " listed.txt || fail "no icon group ICON"
grep -q -- "--type=3 --name=50 " listed.txt || fail "no icon image 50"

extract() { wrestool -x --raw --type="$1" --name="$2" patcher.exe; }
[ "$(extract PATCH_TITLE TITLE | od -An -c | tr -s ' ')" = " D e m o P r o d u c t \r \n" ] ||
  fail "the title's bytes differ"
[ "$(extract PATCH_BASEFILE BASEFILE | od -An -c | tr -s ' ')" = " G a m e . e x e \r \n" ] ||
  fail "the base file's bytes differ"
[ "$(extract PATCH_UPDATEMODE MODE | tr -d '\r\n')" = ALL_OR_NOTHING ] || fail "the update mode differs"
for record in GAME_EXE_0000 DATA_MAP_DAT_0000; do
  bytes="$(extract PATCH "$record" | wc -c)"
  [ "$bytes" -gt 28 ] || fail "record $record has $bytes bytes"
done
[ "$(extract PATCH_NEWFILE DATA_ADDED_TXT_0000 | wc -c)" -gt 16 ] || fail "no new file entry"
wrestool -x --type=14 --name=ICON patcher.exe > icon.ico || fail "the icon does not extract"
[ "$(head -c 4 icon.ico | od -An -tx1 | tr -d ' ')" = 00000100 ] || fail "the icon is no .ico"

# --- Signing --------------------------------------------------------------
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj "/CN=deltaup test publisher" > openssl.log 2>&1 || fail "openssl: $(cat openssl.log)"
osslsigncode sign -certs cert.pem -key key.pem -n "Demo Product" -in patcher.exe \
  -out signed.exe > sign.log 2>&1 || fail "osslsigncode sign: $(cat sign.log)"
osslsigncode verify -CAfile cert.pem signed.exe > verify.log 2>&1 ||
  fail "osslsigncode verify: $(cat verify.log)"
grep -q "Signature verification: ok" verify.log || fail "signature not ok: $(cat verify.log)"
# The checksum the writer put in is the one osslsigncode computes (it names
# both only when they differ).
osslsigncode verify patcher.exe > unsigned.log 2>&1 || true
grep -q "^PE checksum *: [0-9A-F]*[1-9A-F]" unsigned.log || fail "no checksum: $(cat unsigned.log)"
! grep -q "Calculated PE checksum" unsigned.log || fail "wrong checksum: $(cat unsigned.log)"
# A signed file is no template: its signature would not survive.
osslsigncode sign -certs cert.pem -key key.pem -in deltaup-patcher.exe -out signed-template.exe \
  > /dev/null 2>&1 || fail "osslsigncode could not sign the template"
if "$deltaup" make --old old --new new --title "Demo Product" --base-file Game.exe \
     --patcher signed-template.exe -o refused.exe > refused.log 2>&1; then
  fail "a signed template was accepted"
fi
grep -q "is signed" refused.log || fail "no reason for the refusal: $(cat refused.log)"
[ ! -e refused.exe ] || fail "a refused patcher was written"

# --- The Win32 calls, under Wine ----------------------------------------
if ! command -v wine >/dev/null; then
  echo "pe_resources: wrestool and osslsigncode checks passed; Wine is missing, no Win32 read-back"
  exit 0
fi
"$cxx" -std=c++17 -Wall -Wextra -Werror -static -O1 -I"$root" \
  "$root/platform/win32/module_resources.cc" "$root/platform/win32/resource_dump_main.cc" \
  template.o -o dump-template.exe
"$deltaup" make --old old --new new --title "Demo Product" --base-file Game.exe \
  --patcher dump-template.exe -o dump.exe > make-dump.log 2>&1 || fail "deltaup make: $(cat make-dump.log)"
# A prefix of the build's own; its server started first and off any pipe,
# so that Wine's helpers do not hold the test's output open.
export WINEPREFIX="$build/wine/pe_resources" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wineserver -p5 > /dev/null 2>&1 < /dev/null
wine cmd /c exit > /dev/null 2>&1 < /dev/null || true
wine dump.exe > dumped.txt 2> dump.err < /dev/null || fail "the dump failed: $(cat dump.err)"
tr -d '\r' < dumped.txt > dumped-lf.txt
hex() { od -An -v -tx1 | tr -d ' \n'; }
expected() {
  local type="$1" name="$2" bytes
  bytes="$(wrestool -x --raw --type="$type" --name="$name" dump.exe | hex)"
  echo "$type $name $(( ${#bytes} / 2 )) $bytes"
}
{
  for record in DATA_MAP_DAT_0000 GAME_EXE_0000; do expected PATCH "$record"; done
  expected PATCH_BASEFILE BASEFILE
  expected PATCH_NEWFILE DATA_ADDED_TXT_0000
  expected PATCH_TITLE TITLE
  expected PATCH_UPDATEMODE MODE
  bytes="$(wrestool -x --raw --type=3 --name=50 dump.exe | hex)"
  echo "ICON ICON $(( ${#bytes} / 2 )) $bytes"
  echo "icon group ICON loads"
} > expected.txt
diff expected.txt dumped-lf.txt > dump.diff || fail "the Win32 calls read other resources: $(cut -c1-120 dump.diff)"
echo "pe_resources: wrestool, osslsigncode and Win32 read-back checks passed"
