#!/bin/sh
# vesk convert as a user runs it: a recording of two files converted to one
# miniSEED file and to an SDS archive, read back by Debian's mseed2sac and
# compared count by count with the recordings; existing outputs, damaged
# input and usage errors. Arguments: "native" or "win32", then the command
# that runs vesk (on the Windows build: the emulator's words, then vesk.exe),
# where convert and serve must answer that they are not in the build.
set -u
build=$1
shift
. "$(dirname "$0")/../support/cli_checks.sh"

if [ "$build" = win32 ]; then
  check 2 "convert in the Windows build" -- "$@" convert -o out.mseed a.001
  one_error_line "convert in the Windows build" "only in the Linux build"
  check 2 "serve in the Windows build" -- "$@" serve --listen 127.0.0.1:0 .
  one_error_line "serve in the Windows build" "serve is available only in the Linux build"
  finish
  exit
fi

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

finish
