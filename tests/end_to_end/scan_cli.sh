#!/bin/sh
# vesk scan as a user runs it: a generated campaign of two stations, the
# exit statuses and error lines, the same report for every -j, and on Linux
# the availability picture's file rules. Arguments: the command that runs
# vesk (on the Windows build: the emulator's words, then vesk.exe).
set -u
. "$(dirname "$0")/../support/cli_checks.sh"
case "$*" in *.exe*) windows=1 ;; *) windows=0 ;; esac

t0=1766361600
mkdir -p camp/north camp/south
for n in 1 2 3; do
  check 0 "synth north $n" -- "$@" synth --rate 5 --minutes 30 --start $((t0 + (n - 1) * 1800)) camp/north/day.00$n
done
check 0 "synth south 1" -- "$@" synth --rate 5 --minutes 30 --start $t0 camp/south/day.001
check 0 "synth south 2, after a gap" -- "$@" synth --rate 5 --minutes 30 --start $((t0 + 2400)) --damage cut-data camp/south/day.002
echo "not a recording" >camp/south/readme.txt

check 0 "scan by folder" -- "$@" scan --station-from folder camp
grep -q "^north: 3 files" out.txt && grep -q "^south: 2 files" out.txt || { fail "scan by folder:"; cat out.txt; }
grep -q "^  gap  .*00:40:00 UTC (00:10:00) between camp.south.day.001 and camp.south.day.002" out.txt ||
  { fail "scan by folder shows no gap in south:"; cat out.txt; }
grep -q "^  damaged .*day.002: a data block cut" out.txt || fail "scan by folder shows no damaged file"
grep -q "^1 other file" out.txt || fail "scan counts no other file"
[ -s err.txt ] && { fail "scan by folder wrote to stderr:"; cat err.txt; }

check 0 "scan by file name" -- "$@" scan camp
grep -q "^DAY: 5 files" out.txt || { fail "scan by file name does not join the two folders:"; cat out.txt; }
check 0 "scan --gaps-only" -- "$@" scan --gaps-only --station-from folder camp
[ "$(grep -c . out.txt)" -eq 3 ] && grep -q "^south: 1 gap, 0 overlaps" out.txt ||
  { fail "scan --gaps-only:"; cat out.txt; }
check 0 "scan --json" -- "$@" scan --json --station-from folder camp
grep -q '"station": "north"' out.txt && grep -q '"kind": "gap"' out.txt || { fail "scan --json:"; cat out.txt; }

check 0 "scan -j 1" -- "$@" scan -j 1 --json camp
mv out.txt one.txt
check 0 "scan -j 7" -- "$@" scan -j 7 --json camp
cmp -s one.txt out.txt || fail "scan -j 1 and -j 7 differ"

check 1 "scan of a missing path" -- "$@" scan camp missing
one_error_line "scan of a missing path" "missing"
grep -q "^north\|^DAY" out.txt || fail "scan of a missing path reports nothing of what it read"
check 2 "scan without paths" -- "$@" scan
one_error_line "scan without paths" "paths"
check 2 "scan --station-from nowhere" -- "$@" scan --station-from nowhere camp
check 2 "scan -j 0" -- "$@" scan -j 0 camp

if [ "$windows" -eq 1 ]; then
  check 2 "scan -o on Windows" -- "$@" scan -o a.png camp
  one_error_line "scan -o on Windows" "Linux build"
else
  check 2 "scan -o with an unknown extension" -- "$@" scan -o a.gif camp
  one_error_line "scan -o with an unknown extension" "a.gif"
  check 0 "scan -o a.png" -- "$@" scan --station-from folder -o a.png camp
  [ "$(head -c 4 a.png | tail -c 3)" = "PNG" ] || fail "scan -o a.png wrote no PNG"
  check 1 "scan -o over an existing picture" -- "$@" scan -o a.png camp
  one_error_line "scan -o over an existing picture" "a.png: exists"
  check 0 "scan -o --force" -- "$@" scan --channels --force -o a.png camp
  [ "$(ls -A | grep -c part)" -eq 0 ] || fail "scan -o left a temporary file"
  mkfifo camp/north/pipe.009
  check 1 "scan of a folder holding a named pipe" -- "$@" scan camp
  one_error_line "scan of a folder holding a named pipe" "pipe.009: cannot be read: not a recording but a named pipe"
  rm camp/north/pipe.009

  # An SDS archive converted into the campaign: its day files end in their
  # day of the year and pass the filter, but they are miniSEED, no
  # recordings, and make no stations.
  check 0 "convert the campaign into it" -- "$@" convert --sds camp/sds camp/north/day.001 camp/south/day.001
  check 0 "scan with an SDS tree inside" -- "$@" scan --json camp
  grep -q '"station": "ZZ\|"station": "XX' out.txt && fail "the SDS day files made a station"
  [ "$(grep -c '"reason": "not a recording: a miniSEED file"' out.txt)" -eq 3 ] ||
    { fail "the day files are not said to be miniSEED files:"; cat out.txt; }
  check 0 "info of a day file" -- "$@" info camp/sds/2025/XX/DAY/MH1.D/XX.DAY..MH1.D.2025.356
  has out.txt "info of a day file" "not a recording: a miniSEED file"
fi

finish
