#!/bin/sh
# Bad station metadata refused at start, by vesk serve, scan and convert as
# a user runs them: malformed XML, a required element missing, a number
# that is not one, a document type declaration with an external entity,
# a billion laughs, an empty latitude in a station text file, and a bad
# file given after a good one. Each is refused with exit 1 and one line
# naming the file, the line and the reason, before any server listens or
# any output is written. Arguments: the good StationXML fixture, then the
# command that runs vesk (on the Windows build: the emulator's words, then
# vesk.exe).
set -u
fixture=$1
shift
. "$(dirname "$0")/../support/cli_checks.sh"
export XDG_CACHE_HOME="$work/cache"

mkdir camp
check 0 "synth ALPHA" -- "$@" synth --rate 100 --minutes 2 --start 1766361600 camp/ALPHA.001
cp "$fixture" good.xml

# The number of the first line of good.xml holding TEXT: where a change lands.
line_of() { grep -nF -- "$1" good.xml | head -1 | cut -d: -f1; }

sed '0,/<\/Site>/s//<\/Sight>/' good.xml >malformed.xml
sed '0,/<Latitude>46.5321<\/Latitude>/{/<Latitude>46.5321<\/Latitude>/d}' good.xml >no_latitude.xml
sed '0,/<SampleRate>100</s//<SampleRate>fast</' good.xml >not_a_number.xml
{
  sed -n 1p good.xml
  echo '<!DOCTYPE FDSNStationXML [ <!ENTITY secret SYSTEM "file:///etc/passwd"> ]>'
  sed '1d; s|<Source>[^<]*</Source>|<Source>\&secret;</Source>|' good.xml
} >external_entity.xml
{
  sed -n 1p good.xml
  printf '<!DOCTYPE lolz [\n <!ENTITY lol "lol">\n'
  previous=lol
  for level in 1 2 3 4 5 6 7 8 9; do
    printf ' <!ENTITY lol%s "' $level
    for _ in 1 2 3 4 5 6 7 8 9 10; do printf '&%s;' $previous; done
    printf '">\n'
    previous=lol$level
  done
  printf ']>\n'
  sed '1d; s|<Source>[^<]*</Source>|<Source>\&lol9;</Source>|' good.xml
} >billion_laughs.xml
printf '#Network|Station|Latitude|Longitude|Elevation|SiteName|StartTime|EndTime\n7A|ALPHA||8.2412|1205|Alp hut||\n' \
  >empty_latitude.txt
for file in malformed no_latitude not_a_number; do
  cmp -s good.xml $file.xml && fail "$file.xml: the fixture lacks the line the case changes"
done

# FILE|EXPECTED: each refused with its line and reason.
{
  echo "malformed.xml|malformed.xml:$(line_of '</Site>'): not well-formed XML: Start-end tags mismatch"
  echo "no_latitude.xml|no_latitude.xml:$(line_of '<Station code="ALPHA"'): Station has no Latitude, which StationXML requires"
  echo "not_a_number.xml|not_a_number.xml:$(line_of '<SampleRate>100<'): SampleRate: 'fast' is not a number"
  echo "external_entity.xml|external_entity.xml:2: the document type declaration (DOCTYPE) is refused"
  echo "billion_laughs.xml|billion_laughs.xml:2: the document type declaration (DOCTYPE) is refused"
  echo "empty_latitude.txt|empty_latitude.txt:2: "
} >cases.txt

while IFS="|" read -r file refusal; do
  check 1 "vesk serve --stations $file" -- "$@" serve --listen 127.0.0.1:0 --stations "$file" camp
  one_error_line "vesk serve --stations $file" "vesk: $refusal"
  grep -q serving out.txt && fail "vesk serve --stations $file served"
done <cases.txt

# A bad file after a good one is named; scan and convert refuse it too,
# before they scan or write.
check 1 "a bad file after a good one" -- "$@" serve --listen 127.0.0.1:0 --stations good.xml --stations malformed.xml camp
one_error_line "a bad file after a good one" "vesk: malformed.xml:"
check 1 "vesk scan --stations" -- "$@" scan --stations billion_laughs.xml camp
one_error_line "vesk scan --stations" "vesk: billion_laughs.xml:2: the document type declaration (DOCTYPE) is refused"
check 1 "vesk convert --stations" -- "$@" convert --stations not_a_number.xml -o out.mseed camp/ALPHA.001
one_error_line "vesk convert --stations" "SampleRate: 'fast' is not a number"
[ -e out.mseed ] && fail "vesk convert wrote its output although --stations was refused"
# The good file is taken by both.
check 0 "vesk scan with good metadata" -- "$@" scan --stations good.xml camp
check 0 "vesk convert with good metadata" -- "$@" convert --stations good.xml -o out.mseed camp/ALPHA.001
finish
