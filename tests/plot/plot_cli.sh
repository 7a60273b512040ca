#!/bin/sh
# vesk plot as a user runs it: every option's error is one line on stderr
# and exit 2, a file that cannot be read exit 1; a damaged file draws what
# it holds and says where it was cut; the texts of a PDF picture, read with
# pdftotext. Arguments: the command that runs vesk. With --unavailable
# first (the Windows build): plot answers one line and exit 2.
set -u
. "$(dirname "$0")/../support/cli_checks.sh"

if [ "$1" = "--unavailable" ]; then
  shift
  check 2 "plot in a build without it" -- "$@" plot a.001 -o a.png
  one_error_line "plot in a build without it" "only in the Linux build"
  finish
  exit
fi

"$@" synth --rate 20 --minutes 6 --start 1766361600 site.001 >/dev/null || fail "synth site.001"
"$@" synth --rate 20 --minutes 4 --start 1766362200 site.002 >/dev/null || fail "synth site.002"
"$@" synth --rate 20 --minutes 3 --start 1766368800 --damage cut-data cut.003 >/dev/null || fail "synth cut.003"

# A sensitivity for the first channel only.
printf '%s\n' '#Network|Station|Location|Channel|Latitude|Longitude|Elevation|Depth|Azimuth|Dip|SensorDescription|Scale|ScaleFreq|ScaleUnits|SampleRate|StartTime|EndTime' \
  'XX|SITE||BH1|46.5|8.25|1200|0|0|-90|seismometer|629145000|1|M/S|20||' > sensitivities.txt

while IFS='|' read -r what text args; do
  # shellcheck disable=SC2086
  check 2 "$what" -- "$@" plot $args
  one_error_line "$what" "$text"
done <<'CASES'
a bad start time|--start|site.001 -o a.png --start 2025-13-01
a bad end time|--end|site.001 -o a.png --end noon
an end before the start|is not after|site.001 -o a.png --start 2025-12-22T00:05 --end 2025-12-22T00:01
an unknown channel|--channel 4|site.001 -o a.png --channel 4
a channel out of range|--channel|site.001 -o a.png --channel 9
an unknown extension|unknown picture type|site.001 -o a.jpg
an empty window after the data|no samples|site.001 -o a.png --start 2026-01-01
an empty window in a gap|no samples|site.001 site.002 -o a.png --start 2025-12-22T00:06:30 --end 2025-12-22T00:09
an empty day plot window|no samples|site.001 -o a.png --day --end 2025-12-21
a width too small|--width|site.001 -o a.png --width 20
a width that leaves no room for rows|--width|site.001 -o a.png --day --width 200
a height too small for the panels|--height|site.001 -o a.png --height 150
too few rows for the height|--height|site.001 -o a.png --day --row-minutes 1 --height 130
a bad row length|--row-minutes|site.001 -o a.png --day --row-minutes 0
a bad scale|--scale|site.001 -o a.png --day --scale -3
a bad channel code|--channels|site.001 -o a.png --channels HH1,HH2,hhz
too few channel codes|--channels|site.001 -o a.png --channels HH1
two stations|one station|site.001 cut.003 -o a.png
no output|--output|site.001
an unknown unit|--units|site.001 -o a.png --units volts
the host's values and ground units at once|different units|site.001 -o a.png --reals --units ground
ground units without station metadata|--stations|site.001 -o a.png --units ground
ground units of a channel without a sensitivity|no sensitivity|site.001 -o a.png --units ground --stations sensitivities.txt
CASES

rm -f a.png
check 1 "a missing file" -- "$@" plot missing.001 -o a.png
one_error_line "a missing file" "missing.001"
[ ! -e a.png ] || fail "a picture was left by a failed run"

check 0 "traces of two files and a gap" -- "$@" plot site.001 site.002 -o two.pdf
pdftotext two.pdf two.txt || fail "pdftotext two.pdf"
for text in "2025-12-22 00:00:00 - 00:14:00 UTC" "XX.SITE..BH1" "XX.SITE..BH3" "gap"; do
  grep -q -- "$text" two.txt || { fail "two.pdf does not say '$text'"; cat two.txt; }
done

check 0 "a damaged file" -- "$@" plot cut.003 -o cut.pdf --network NT --channels BHZ,BHN,BHE
grep -q "cut.003: a data block cut at byte" out.txt || { fail "plot of cut.003 does not say where it was cut"; cat out.txt; }
[ -s cut.pdf ] || fail "no picture of the damaged file"
pdftotext cut.pdf cut.txt || fail "pdftotext cut.pdf"
for text in "cut.003: a data block cut at byte" "cut end of file" "NT.CUT..BHZ" "NT.CUT..BHE" "02:00:00 - 02:02:00 UTC"; do
  grep -q -- "$text" cut.txt || { fail "cut.pdf does not say '$text'"; cat cut.txt; }
done

check 0 "a day plot" -- "$@" plot --day --channel 2 --row-minutes 5 site.001 site.002 -o day.pdf
pdftotext day.pdf day.txt || fail "pdftotext day.pdf"
for text in "XX.SITE..BH2" "00:05" "00:10" "rows of 5 min" "99.5th percentile"; do
  grep -q -- "$text" day.txt || { fail "day.pdf does not say '$text'"; cat day.txt; }
done
check 0 "a day plot in the host's values with a scale" -- "$@" plot --day --reals --scale 0.5 site.001 -o day.svg
grep -q "<svg" day.svg || fail "day.svg is no SVG"

check 1 "over an existing picture" -- "$@" plot site.001 -o day.svg
one_error_line "over an existing picture" "exists"
check 0 "over an existing picture with --force" -- "$@" plot site.001 -o day.svg --force

finish
