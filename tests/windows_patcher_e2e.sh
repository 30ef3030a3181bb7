#!/usr/bin/env bash
# The Windows patcher end to end: made by the Linux `deltaup make` from the
# Windows template, run under Wine in console mode on a copy of the old
# product in a folder named outside ASCII, twice.
#
#   tests/windows_patcher_e2e.sh PATCHER_EXE DELTAUP WINE_RUN WINE_PREFIX
#
# The copy must end byte for byte as the new product, with nothing in the
# report; the second run finds every record already applied, skips it and
# says so in the report. Exit 77 (skipped) without the Linux tool or Wine.
. "$(dirname "$0")/windows_patcher_setup.sh" windows_patcher_e2e "$@"

# --- The product: a changed text and binary, a new file in a new folder, a
# removed file and a removed folder --------------------------------------
mkdir -p old/data old/retired/deep new/data new/maps/north
printf 'Game 1.0\r\n' > old/game.exe
printf 'Game 1.1\r\n' > new/game.exe
head -c 70000 /dev/urandom > old/data/pack.bin
{ head -c 30000 old/data/pack.bin; printf 'patched bytes'; tail -c 39000 old/data/pack.bin; } > new/data/pack.bin
printf 'unchanged\n' | tee old/data/same.txt > new/data/same.txt
printf 'fresh map\n' > new/maps/north/map.dat
printf 'gone\n' > old/data/obsolete.txt
printf 'old\n' > old/retired/deep/old.dat

"$deltaup" make -q --old old --new new --title "E2E Game" --base-file game.exe \
  --patcher "$template" -o patcher.exe || fail "deltaup make"

# --- First run: the copy becomes the new product -------------------------
install="Spiel Ä ü"
cp -r old "$install"
run() {
  "$wine_run" "$work/patcher.exe" --folder "Z:${work//\//\\}\\$install" > "$1" 2>&1
}
status=0
run first.txt || status=$?
[ "$status" -eq 0 ] || { cat first.txt; fail "first run ended with $status"; }
diff -r new "$install" || fail "the updated copy differs from the new product"
tr -d '\r' < first.txt > first.lf
for line in "Ok	2/2" "Skip	0 (0/0)" "New	1" "Removed	2"; do
  grep -qxF "$line" first.lf || { cat first.txt; fail "first run: no line \"$line\""; }
done
# Nothing went wrong: nothing was reported.
[ ! -s PatchReport.txt ] || { cat PatchReport.txt; fail "first run wrote a report"; }

# --- Second run: everything is already the new version -------------------
status=0
run second.txt || status=$?
[ "$status" -eq 0 ] || { cat second.txt; fail "second run ended with $status"; }
diff -r new "$install" || fail "the second run changed the copy"
tr -d '\r' < second.txt > second.lf
for line in "Ok	0/2" "Skip	2 (2/0)" "New	0" "Removed	0" "The report is in PatchReport.txt."; do
  grep -qxF "$line" second.lf || { cat second.txt; fail "second run: no line \"$line\""; }
done
# Each record's entry: the date line, the skip and the file, a blank line.
tr -d '\r' < PatchReport.txt > report.lf
for file in 'data\pack.bin' 'game.exe'; do
  grep -A1 -xF 'ERROR: [WorkThead] : Skip' report.lf | grep -qxF "FILE: $file" ||
    { cat PatchReport.txt; fail "the report does not name $file as skipped"; }
done
[ "$(grep -c '^[0-3][0-9]/[01][0-9]/20[0-9][0-9] @ [0-2][0-9]:[0-5][0-9]$' report.lf)" -eq 2 ] ||
  { cat PatchReport.txt; fail "the report's entries are not dated once each"; }
echo "windows_patcher_e2e: the copy in \"$install\" updated, the second run skipped both records"
