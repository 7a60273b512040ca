#!/bin/sh
# vesk convert as a user runs it: a recording of two files converted to one
# miniSEED file and to an SDS archive, read back by Debian's mseed2sac and
# compared count by count with the recordings; existing outputs, damaged
# input and usage errors. Arguments: the command that runs vesk (on the
# Windows build: the emulator's words, then vesk.exe, which converts as the
# Linux vesk does).
set -u
. "$(dirname "$0")/../support/cli_checks.sh"

# Channel CHANNEL (1-based) of a recording of 3 channels and 300 samples a
# block, as counts, one a line.
counts() {
  od -An -v -tu1 -w1 "$1" | awk -v want="$2" '
    { b[n++] = $1 }
    END {
      at = 0
      while (at + 80 <= n) {
        at += 80
        for (f = 0; f < 300; f++)
          for (c = 1; c <= 3; c++) {
            v = b[at] + 256 * b[at + 1] + 65536 * b[at + 2]
            if (v >= 8388608) v -= 16777216
            if (c == want) print v
            at += 3
          }
      }
    }'
}
# The samples of an alphanumeric SAC file, one a line.
sac_values() { awk 'NR > 30 { for (i = 1; i <= NF; i++) printf "%d\n", $i }' "$1"; }

check 0 "synth" -- "$@" synth --rate 5 --minutes 3 --start 1766361600 field.001
check 0 "synth of the next file" -- "$@" synth --rate 5 --minutes 2 --start 1766361780 field.002
{ counts field.001 1; counts field.002 1; } >expected1.txt
{ counts field.001 3; counts field.002 3; } >expected3.txt
[ "$(wc -l <expected1.txt)" -eq 1500 ] || fail "the recordings do not hold 1500 samples a channel"

# The files in reverse order: they are taken by their start times.
check 0 "convert -o" -- "$@" convert -o out.mseed field.002 field.001
grep -q "XX.FIELD..MH1  1 segment, 1500 samples" out.txt || { fail "convert -o did not report one segment"; cat out.txt; }
mkdir sac
(cd sac && mseed2sac -f 1 ../out.mseed >/dev/null 2>&1) || fail "mseed2sac cannot read out.mseed"
sac_values sac/XX.FIELD..MH1.D.2025.356.000000.SACA >got1.txt
sac_values sac/XX.FIELD..MH3.D.2025.356.000000.SACA >got3.txt
cmp -s expected1.txt got1.txt || fail "MH1 read by mseed2sac differs from the recordings' counts"
cmp -s expected3.txt got3.txt || fail "MH3 read by mseed2sac differs from the recordings' counts"
[ "$(ls sac | wc -l)" -eq 3 ] || { fail "mseed2sac wrote other than three traces:"; ls sac; }

check 1 "convert over an existing file" -- "$@" convert -o out.mseed field.001
one_error_line "convert over an existing file" "out.mseed: exists (use --force"
check 0 "convert --force" -- "$@" convert --force -o out.mseed field.001 field.002
check 0 "convert --json" -- "$@" convert --json --force -o out.mseed field.001 field.002
grep -q '"whole": true' out.txt || fail "convert --json does not say the files converted whole"

check 0 "convert --sds" -- "$@" convert --sds archive -j 2 field.001 field.002
day=archive/2025/XX/FIELD/MH2.D/XX.FIELD..MH2.D.2025.356
[ -f "$day" ] || fail "no day file $day"
mkdir sds
(cd sds && mseed2sac -f 1 "../$day" >/dev/null 2>&1) || fail "mseed2sac cannot read $day"
[ "$(sac_values sds/XX.FIELD..MH2.D.2025.356.000000.SACA | wc -l)" -eq 1500 ] || fail "the day file holds other than 1500 samples"
check 1 "convert --sds into existing day files" -- "$@" convert --sds archive field.001
one_error_line "convert --sds into existing day files" "XX.FIELD..MH1.D.2025.356: exists"
[ -z "$(find archive -name '.*')" ] || fail "temporary files left in the archive"

head -c 3000 field.001 >cut.001
check 1 "convert of a cut recording" -- "$@" convert -o cut.mseed cut.001
grep -q "a data block cut" out.txt || { fail "the cut recording's report does not say where it ended"; cat out.txt; }

check 2 "convert without an output" -- "$@" convert field.001
one_error_line "convert without an output" "give either -o FILE or --sds ARCHIVE"
check 2 "--force with --append" -- "$@" convert --force --append -o x.mseed field.001
one_error_line "--force with --append" "exclude each other"
check 2 "--channels of the wrong length" -- "$@" convert --channels HHZ,HHN -o x.mseed field.001
one_error_line "--channels of the wrong length" "gives 2 codes for 3 channels"
check 2 "a bad station code" -- "$@" convert --station bad -o x.mseed field.001
one_error_line "a bad station code" "'bad' is not a station code"
check 2 "a bad record length" -- "$@" convert --record-length 300 -o x.mseed field.001
one_error_line "a bad record length" "300 is not a power of two"
check 2 "a bad encoding" -- "$@" convert --encoding steim3 -o x.mseed field.001
check 1 "convert of a missing file" -- "$@" convert -o x.mseed missing.001
grep -q "missing.001" err.txt || fail "the missing file is not named"
[ ! -e x.mseed ] || fail "an output was written for nothing"

# Paths past Windows' classic 260 characters: the recording, a file and an
# archive in a folder whose path alone is longer, appended to as well.
deep=deep
for i in 1 2 3 4 5 6 7; do deep="$deep/folder-$i-of-a-path-longer-than-two-hundred-sixty"; done
mkdir -p "$deep"
cp field.001 "$deep/"
check 0 "convert -o into a deep folder" -- "$@" convert -o "$deep/one.mseed" "$deep/field.001"
check 0 "convert -o of the same beside" -- "$@" convert -o near.mseed field.001
cmp -s "$deep/one.mseed" near.mseed || fail "the file in the deep folder differs from the one beside"
check 0 "convert --sds into a deep folder" -- "$@" convert --sds "$deep/archive" "$deep/field.001"
check 0 "convert --append into a deep folder" -- "$@" convert --append --sds "$deep/archive" field.002
check 0 "convert --sds of the first file beside" -- "$@" convert --sds near field.001
long=$deep/archive/2025/XX/FIELD/MH3.D/XX.FIELD..MH3.D.2025.356
[ ${#long} -gt 300 ] || fail "the deep day file's path is only ${#long} characters"
[ "$(wc -c <"$long")" -eq 8192 ] || fail "the deep day file does not hold its two records"
cmp -s -n 4096 "$long" near/2025/XX/FIELD/MH3.D/XX.FIELD..MH3.D.2025.356 ||
  fail "the deep day file's first record differs from the day file beside"
[ -z "$(find deep -name '.*')" ] || fail "temporary files left in the deep folder"

# Ctrl-C during a conversion leaves every file as it was: no output, no
# temporary file, an archive's existing day file unchanged, exit 1. The
# signal comes as soon as the first temporary file is there, long before
# the recording (86 MB) is packed on one thread.
"$@" synth --channels 0xFF --rate 1000 --minutes 60 --start 1766361600 --event none long.001 >/dev/null 2>&1 ||
  fail "synth of long.001"
mkdir -p stop/first
"$@" synth --channels 0xFF --rate 1000 --minutes 1 --start 1766361600 stop/first/long.001 >/dev/null 2>&1
"$@" convert --sds stop/archive stop/first/long.001 >/dev/null 2>&1
day=stop/archive/2025/XX/LONG/FH8.D/XX.LONG..FH8.D.2025.356
cp "$day" kept.day || fail "no day file $day to keep"
for target in "-o stop/all.mseed" "--force --sds stop/archive"; do
  # shellcheck disable=SC2086
  "$@" convert -j 1 $target long.001 >stop.out 2>stop.err &
  pid=$!
  n=0
  while [ -z "$(find stop -name '.*.vesk-*')" ] && [ $n -lt 1000 ]; do sleep 0.01; n=$((n + 1)); done
  kill -INT $pid
  wait $pid
  status=$?
  [ "$status" -eq 1 ] || fail "Ctrl-C of convert $target: exit $status, expected 1"
  has stop.err "Ctrl-C of convert $target" "interrupted: no file was written or changed"
  [ ! -e stop/all.mseed ] || fail "Ctrl-C of convert $target left stop/all.mseed"
  [ -z "$(find stop -name '.*')" ] || fail "Ctrl-C of convert $target left $(find stop -name '.*')"
  cmp -s "$day" kept.day || fail "Ctrl-C of convert $target changed $day"
done

finish
