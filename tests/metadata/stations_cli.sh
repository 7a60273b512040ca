#!/bin/sh
# vesk stations as a user runs it: a generated campaign of two stations
# with the hand-written StationXML that describes it, the exit statuses
# (0 without errors, 1 with errors, 2 for usage), the findings on stderr
# and in --report's CSV, and -o's merged StationXML valid against FDSN's
# schema. Arguments: the fixture, the schema, then the command that runs
# vesk (on the Windows build: the emulator's words, then vesk.exe).
set -u
fixture=$1 schema=$2
shift 2
. "$(dirname "$0")/../support/cli_checks.sh"
export XDG_CACHE_HOME="$work/cache"

t0=1766361600
mkdir camp
for station in ALPHA BRAVO; do
  check 0 "synth $station" -- "$@" synth --rate 100 --minutes 10 --start $t0 camp/$station.001
done
cp "$fixture" campaign.xml
# The same with the first channel's SampleRate at 125 Hz: the data are at 100.
sed '0,/<SampleRate>100</s//<SampleRate>125</' campaign.xml >rate125.xml
header="RuleId,Type,Network,Station,Channel,Location,StartDate,EndDate,Message"
names="--network 7A --channels HHZ,HHN,HHE --index index.sqlite"

check 0 "the good campaign" -- "$@" stations --stations campaign.xml $names camp
has err.txt "the good campaign" "vesk stations: no findings"
[ "$(wc -l <err.txt)" -eq 1 ] || { fail "the good campaign says more than its count:"; cat err.txt; }
has out.txt "the good campaign's document" '<FDSNStationXML xmlns="http://www.fdsn.org/xml/station/1" schemaVersion="1.2">'
has out.txt "the good campaign's document" '<Station code="BRAVO"'
# The document is the metadata merged with the recordings: the user's
# site names, and at level=response the user's stages.
has out.txt "the good campaign's document" '<Name>Alp hut</Name>'
check 0 "the good campaign at level=response" -- "$@" stations --stations campaign.xml $names --level response camp
has out.txt "the good campaign at level=response" '<PolesZeros name="STS-2 generation 1">'
check 0 "the good campaign as text" -- "$@" stations --stations campaign.xml $names --format text --level channel camp
has out.txt "the good campaign as text" '7A|ALPHA||HHZ|46.5321|8.2412|1205|0.5|0|-90|STS-2 broadband seismometer|629145600|1|m/s|100|'

check 0 "-o and --report" -- "$@" stations --stations campaign.xml $names -o merged.xml --report good.csv camp
[ -s out.txt ] && { fail "-o still printed the document:"; head -5 out.txt; }
xmllint --noout --schema "$schema" merged.xml 2>xmllint.txt || { fail "merged.xml is not valid StationXML:"; cat xmllint.txt; }
[ "$(cat good.csv)" = "$header" ] || { fail "--report without findings is not the header alone:"; cat good.csv; }

check 1 "data at 100 Hz against SampleRate 125" -- "$@" stations --stations rate125.xml $names --report bad.csv camp
has err.txt "the findings on stderr" "$header"
has err.txt "the findings on stderr" "vesk stations: 2 errors"
[ "$(head -1 bad.csv)" = "$header" ] || { fail "--report's first line is not the header:"; cat bad.csv; }
has bad.csv "--report" "D2,Error,7A,ALPHA,HHZ,,2025-12-22T00:00:00.000000Z,2025-12-23T00:00:00.000000Z,\"the data are at 100 Hz, the channel's SampleRate says 125 Hz\""
has bad.csv "--report" "421,Error,7A,ALPHA,HHZ,"
[ "$(wc -l <bad.csv)" -eq 3 ] || { fail "--report holds other rows:"; cat bad.csv; }

check 1 "--report over an existing file" -- "$@" stations --stations rate125.xml $names --report bad.csv camp
one_error_line "--report over an existing file" "bad.csv: exists"
check 1 "--report --force" -- "$@" stations --stations rate125.xml $names --report bad.csv --force camp
check 1 "-o over an existing file" -- "$@" stations --stations campaign.xml $names -o merged.xml camp
one_error_line "-o over an existing file" "merged.xml: exists"

check 1 "channels named HH1, HH2, HH3" -- "$@" stations --stations campaign.xml --network 7A --index index.sqlite camp
has err.txt "channels named HH1, HH2, HH3" "name the channels with --channels HHZ,HHN,HHE"

check 0 "--format text" -- "$@" stations --stations campaign.xml $names --format text --level station camp
has out.txt "--format text" "#Network|Station|Latitude|Longitude|Elevation|SiteName|StartTime|EndTime"
check 1 "a stations file that is not there" -- "$@" stations --stations missing.xml $names camp
one_error_line "a stations file that is not there" "missing.xml"

# Files as users have them, -o valid all the same: FDSN's own example (its
# Network has no children but its stations, served without them) and the
# campaign as StationXML 1.0 (a channel's StorageFormat, which 1.2 does not
# have).
check 1 "FDSN's example" -- "$@" stations --stations "$(dirname "$fixture")/sts-2_rt130.xml" $names -o example.xml camp
has example.xml "FDSN's example served" '<Network code="XX"'
xmllint --noout --schema "$schema" example.xml 2>xmllint.txt || { fail "FDSN's example is not served as valid StationXML:"; cat xmllint.txt; }
sed -e 's/schemaVersion="1.2"/schemaVersion="1.0"/' \
    -e '0,/<SampleRate>100<\/SampleRate>/s//<SampleRate>100<\/SampleRate><StorageFormat>Steim2<\/StorageFormat>/' \
    campaign.xml >version10.xml
has version10.xml "the test's StationXML 1.0" "<StorageFormat>Steim2</StorageFormat>"
check 0 "a StationXML 1.0 file" -- "$@" stations --stations version10.xml $names -o version10_merged.xml camp
xmllint --noout --schema "$schema" version10_merged.xml 2>xmllint.txt ||
  { fail "a StationXML 1.0 file is not served as valid StationXML:"; cat xmllint.txt; }
grep -q StorageFormat version10_merged.xml && fail "a 1.0 file's StorageFormat is served in a 1.2 document"

check 2 "--format json" -- "$@" stations --format json camp
check 2 "--level response in text" -- "$@" stations --format text --level response camp
one_error_line "--level response in text" "--format xml"
check 2 "no paths" -- "$@" stations --stations campaign.xml
check 2 "a bad channel code" -- "$@" stations --channels HHZZ,HHN,HHE camp
finish
