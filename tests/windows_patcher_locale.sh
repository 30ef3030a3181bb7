#!/usr/bin/env bash
# The Windows patcher's language, taken from the Windows locale (which Wine
# takes from the process's LC_ALL), in its console texts and its report log.
#
#   tests/windows_patcher_locale.sh PATCHER_EXE DELTAUP WINE_RUN WINE_PREFIX
#
# Japanese, and a language without a table of its own (Portuguese), show
# the English texts. Per locale, two runs of one made patcher: on a copy
# that is already the new product (every record skipped, each skip in the
# report), and on a copy with one file changed and one missing (both a CRC
# mismatch: a missing file is one). The report is 8-bit text, one byte per
# letter (code page 1252 for these texts: Ü is 0xDC), lines ending in LF
# alone. Exit 77 (skipped) without the Linux tool or Wine.
. "$(dirname "$0")/windows_patcher_setup.sh" windows_patcher_locale "$@"
command -v iconv >/dev/null || skip "iconv is missing"
mkdir -p old/data new/data
printf 'Game 1.0\r\n' > old/game.exe
printf 'Game 1.1\r\n' > new/game.exe
printf 'alpha 1\n' > old/data/a.dat
printf 'alpha 2\n' > new/data/a.dat
printf 'beta 1\n' > old/data/b.dat
printf 'beta 2\n' > new/data/b.dat
"$deltaup" make -q --old old --new new --title "Locale Game" --base-file game.exe \
  --patcher "$template" -o patcher.exe || fail "deltaup make"

# Runs the patcher in locale $1 on folder $2; stdout to $3. The locales
# need not exist on this system: Wine reads the name alone.
run() {
  rm -f PatchReport.txt
  local status=0
  LC_ALL="$1" LANGUAGE= "$wine_run" "$work/patcher.exe" --console \
    --folder "Z:${work//\//\\}\\$2" > "$3" 2> "$3.err" || status=$?
  tr -d '\r' < "$3" > "$3.lf"
  echo "$status"
}
# The report less its date lines, which must each be well formed.
undated() {
  local dates
  dates="$(LC_ALL=C grep -ac $'^[0-3][0-9]/[01][0-9]/20[0-9][0-9] @ [0-2][0-9]:[0-5][0-9]$' PatchReport.txt || true)"
  [ "$dates" -eq "$1" ] || { cat PatchReport.txt; fail "$locale: $dates date lines, not $1"; }
  LC_ALL=C grep -av $'^[0-3][0-9]/[01][0-9]/20[0-9][0-9] @ [0-2][0-9]:[0-5][0-9]$' PatchReport.txt
}
# Compares the report (dates aside) with the UTF-8 text $1 in code page 1252.
report_is() {
  printf '%s' "$1" | iconv -f UTF-8 -t CP1252 > want.report
  undated "$2" > got.report
  cmp -s want.report got.report || { od -c got.report; fail "$locale: the report is not as expected"; }
}

# locale | Done | Ok | Skip | CRC mismatch
while IFS='|' read -r locale done ok skip_text crc; do
  rm -rf updated changed
  cp -r new updated
  status="$(run "$locale" updated first.txt)"
  [ "$status" -eq 0 ] || { cat first.txt first.txt.err; fail "$locale: the run on the new product ended with $status"; }
  for line in "$done" "$ok	0/3" "$skip_text	3 (3/0)"; do
    grep -qxF "$line" first.txt.lf || { cat first.txt; fail "$locale: no line \"$line\""; }
  done
  report_is "ERROR: [WorkThead] : $skip_text
FILE: data\\a.dat

ERROR: [WorkThead] : $skip_text
FILE: data\\b.dat

ERROR: [WorkThead] : $skip_text
FILE: game.exe

" 3
  cp PatchReport.txt "skipped-${locale%%_*}.report"

  cp -r old changed
  printf 'alpha 9\n' > changed/data/a.dat
  rm changed/data/b.dat
  status="$(run "$locale" changed second.txt)"
  [ "$status" -ne 0 ] || { cat second.txt; fail "$locale: the run on a changed copy succeeded"; }
  diff -r old changed -x a.dat -x b.dat > /dev/null || fail "$locale: the changed copy was touched"
  report_is "ERROR: [WorkThead] : $crc
FILE: data\\a.dat

ERROR: [WorkThead] : $crc
FILE: data\\b.dat

" 2
  cp PatchReport.txt "changed-${locale%%_*}.report"
done <<'TABLE'
de_DE.UTF-8|Fertig|OK|Überspringen|Keine CRC-Übereinstimmung 
fr_FR.UTF-8|Effectué|Ok|Passer|Correspondance CRC invalide
es_ES.UTF-8|Hecho|OK|Omitir|Desacuerdo CRC 
ja_JP.UTF-8|Done|Ok|Skip|CRC MISMATCH
pt_BR.UTF-8|Done|Ok|Skip|CRC MISMATCH
TABLE

# The same bytes once more without iconv: Ü is the one byte 0xDC, and no
# line of any report ends in CR.
LC_ALL=C grep -aqx $'ERROR: \\[WorkThead\\] : \xdcberspringen' skipped-de.report ||
  { od -c skipped-de.report; fail "the German skip entry is not Ü as the byte 0xDC"; }
LC_ALL=C grep -aqx $'ERROR: \\[WorkThead\\] : Keine CRC-\xdcbereinstimmung ' changed-de.report ||
  { od -c changed-de.report; fail "the German CRC entry is not Ü as 0xDC with its trailing blank"; }
! LC_ALL=C grep -aq $'\r' ./*.report || fail "a report holds a CR"
echo "windows_patcher_locale: DE, FR, ES, JP and PT texts in the console and the report"
