#!/bin/sh
# vesk.exe convert with names outside the code page, run in a locale whose
# ANSI code page is 936 (Chinese, Simplified) or 1252 (Western): recordings
# and outputs named in Chinese, with a Western letter and in Georgian (which
# neither code page spells) are read and written under their own names,
# with the bytes of the same conversion under plain names. Arguments: the
# emulator's words, then vesk.exe.
set -u
. "$(dirname "$0")/../support/cli_checks.sh"

echo "locale ${LC_ALL:-unset}"
mkdir 台站 输出 plain
check 0 "synth into a folder named in Chinese" -- "$@" synth --rate 5 --minutes 3 --start 1766361600 台站/数据.001
check 0 "synth of a name with a Western letter" -- "$@" synth --rate 5 --minutes 2 --start 1766361780 Ä.002
check 0 "synth of a name in Georgian" -- "$@" synth --rate 5 --minutes 2 --start 1766361900 მ.003
cp 台站/数据.001 plain/a.001
cp Ä.002 plain/b.002
cp მ.003 plain/c.003

# One case a line: the output option and name, then the output's plain twin.
while read -r option output twin; do
  what="convert $option $output"
  check 0 "$what" -- "$@" convert --station STA $option "$output" 台站/数据.001 Ä.002 მ.003
  has out.txt "$what" "台站/数据.001  3 blocks, converted whole"
  has out.txt "$what" "Ä.002  2 blocks, converted whole"
  has out.txt "$what" "მ.003  2 blocks, converted whole"
  has out.txt "$what" "written to"
  grep -qF "$output" out.txt || fail "$what: the report does not name $output"
  check 0 "$what under plain names" -- "$@" convert --station STA $option "$twin" plain/a.001 plain/b.002 plain/c.003
  if [ "$option" = -o ]; then
    [ -s "$output" ] || fail "$what: no file $output: $(ls -R)"
    cmp -s "$output" "$twin" || fail "$what: $output differs from $twin"
  else
    day=2025/XX/STA/MH2.D/XX.STA..MH2.D.2025.356
    [ -s "$output/$day" ] || fail "$what: no day file $output/$day: $(ls -R "$output")"
    diff -r "$output" "$twin" >/dev/null || fail "$what: the archive differs from $twin"
  fi
done <<'EOF'
-o 输出/数据.mseed plain/one.mseed
-o მ.mseed plain/two.mseed
-o Ä.mseed plain/three.mseed
--sds 档案Ä plain/archive1
--sds 台站/არქივი plain/archive2
EOF

# Station codes from such names, as the Linux vesk makes them: the letters
# and digits of the name, upper-cased.
cp Ä.002 Äb1.002
cp მ.003 მc.003
check 0 "convert with station codes from the names" -- "$@" convert -o codes.mseed Äb1.002 მc.003
has out.txt "convert with station codes from the names" "XX.B1..MH1  1 segment"
has out.txt "convert with station codes from the names" "XX.C..MH3  1 segment"

# Existing outputs under such names keep the converter's rules.
check 1 "convert over an existing file named in Georgian" -- "$@" convert --station STA -o მ.mseed Ä.002
one_error_line "convert over an existing file named in Georgian" "მ.mseed: exists (use --force"
day=台站/არქივი/2025/XX/STA/MH1.D/XX.STA..MH1.D.2025.356
before=$(wc -c <"$day")
check 0 "--append to an archive named in Georgian" -- "$@" convert --station STA --append --sds 台站/არქივი Ä.002
[ "$(wc -c <"$day")" -gt "$before" ] && cmp -s -n "$before" "$day" plain/archive2/2025/XX/STA/MH1.D/XX.STA..MH1.D.2025.356 ||
  fail "--append did not add records after the existing ones of $day"
[ -z "$(find . -name '.*.vesk-*')" ] || fail "temporary files left: $(find . -name '.*.vesk-*')"

finish
