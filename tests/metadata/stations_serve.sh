#!/bin/sh
# vesk serve --stations with StationXML, as clients read it: a generated
# campaign (ALPHA and BRAVO, which the metadata describe, and CHARL, which
# they do not) served with the hand-written campaign StationXML, changed so
# that each merge case shows: a channel in both with a conflict (ALPHA HHZ
# at SampleRate 125, the data at 100), a channel in the data only (BRAVO
# HHE, left out of the metadata), a station in the metadata only (DELTA),
# a station in the data only (CHARL), and an element of another namespace.
# Every level in both formats: StationXML valid against FDSN's schema, the
# text read as ObsPy's station text reader reads it, the user's elements
# served as given, and seisplotjs reading each channel's response stages
# and sensitivity from level=response. Arguments: vesk, the fixture, FDSN's
# schema, the folder where tests/serve/clients/install.sh put the Node
# packages.
set -u
vesk=$1 fixture=$2 schema=$3 clients=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/cli_checks.sh"
. "$here/../serve/clients/serve_process.sh"
export XDG_CACHE_HOME="$work/cache"

t0=1766361600  # 2025-12-22T00:00:00Z
mkdir camp
for station in ALPHA BRAVO CHARL; do
  check 0 "synth $station" -- "$vesk" synth --rate 100 --minutes 10 --start $t0 camp/$station.001
done

# The merge cases, written into a copy of the fixture as text, so that
# what is served can be compared with what the user wrote.
python3 - "$fixture" merged.xml <<'PYTHON'
import sys
text = open(sys.argv[1], encoding="utf-8").read()
def cut(text, start, end, at=0):
    first = text.index(start, at)
    last = text.index(end, first) + len(end)
    return first, last
# A conflict: ALPHA HHZ says 125 Hz; the data are at 100.
alpha = text.index('<Station code="ALPHA"')
hhz = text.index('<Channel code="HHZ"', alpha)
rate = text.index("<SampleRate>100</SampleRate>", hhz)
text = text[:rate] + "<SampleRate>125</SampleRate>" + text[rate + len("<SampleRate>100</SampleRate>"):]
# Another namespace's element in that channel, to be served as given.
# (where StationXML takes them: after a node's comments, before its own elements).
latitude = text.index("<Latitude>", hhz)
text = text[:latitude] + "<camp:Vault>granite, 2 m down</camp:Vault>\n        " + text[latitude:]
text = text.replace('schemaVersion="1.2"', 'xmlns:camp="urn:example:campaign" schemaVersion="1.2"', 1)
# Metadata only: DELTA, a copy of BRAVO, without recordings.
first, last = cut(text, '    <Station code="BRAVO"', "</Station>\n")
delta = text[first:last].replace('<Station code="BRAVO"', '<Station code="DELTA"').replace("Bravo farm", "Delta ridge")
end = text.index("  </Network>")
text = text[:end] + delta + text[end:]
# Data only: BRAVO HHE leaves the metadata.
bravo = text.index('<Station code="BRAVO"')
first, last = cut(text, '      <Channel code="HHE"', "</Channel>\n", bravo)
text = text[:first] + text[last:]
open(sys.argv[2], "w", encoding="utf-8").write(text)
PYTHON
xmllint --noout --schema "$schema" merged.xml 2>xmllint.txt || { fail "the test's own metadata are not valid:"; cat xmllint.txt; }

if ! start_server server --stations merged.xml --network 7A --channels HHZ,HHN,HHE camp; then
  finish
  exit
fi
base=http://127.0.0.1:$server_port/fdsnws/station/1/query

# Every level and format: XML valid against the schema, text as ObsPy reads it.
for level in network station channel response; do
  for extra in "" "&includeavailability=true"; do
    curl -s -o $level.xml "$base?level=$level$extra"
    xmllint --noout --schema "$schema" $level.xml 2>xmllint.txt ||
      { fail "level=$level$extra is not valid StationXML:"; cat xmllint.txt; head -c 2000 $level.xml; }
  done
  [ $level = response ] && continue
  curl -s -o $level.txt "$base?level=$level&format=text"
  python3 "$here/station_text_read.py" $level.txt $level >read.txt || { fail "level=$level text:"; cat read.txt; }
done
has network.txt "the network as the metadata give it" "7A|Two-station test campaign|"
has station.txt "a station of the metadata with data" "7A|ALPHA|46.5321|8.2412|1205|Alp hut|2025-12-22T00:00:00.000000Z|2025-12-23T00:00:00.000000Z"
has station.txt "a station of the metadata without data" "7A|DELTA|46.6012|8.3107|980.5|Delta ridge|"
has station.txt "a station of the data only: unknown coordinates are 0" "7A|CHARL|0|0|0||2025-12-22T00:00:00.000000Z|2025-12-22T00:10:00.000000Z"
has channel.txt "both, with a conflict: the metadata's rate" "7A|ALPHA||HHZ|46.5321|8.2412|1205|0.5|0|-90|STS-2 broadband seismometer|629145600|1|m/s|125|"
has channel.txt "data only, at its station's place" "7A|BRAVO||HHE|46.6012|8.3107|980.5||||||||100|2025-12-22T00:00:00.000000Z|2025-12-22T00:10:00.000000Z"
has channel.txt "metadata only" "7A|DELTA||HHZ|46.6012|8.3107|980.5|0.5|0|-90|"
[ "$(grep -c '^7A|' channel.txt)" -eq 12 ] || { fail "level=channel does not list the 12 channels:"; cat channel.txt; }

# The user's elements as given: the other namespace's element, the
# response stage for stage; none at level=channel.
has response.xml "another namespace's element kept" "<camp:Vault"
has response.xml "its namespace declared" 'xmlns:camp="urn:example:campaign"'
[ "$(grep -c '<Stage ' response.xml)" -eq "$(grep -c '<Stage ' merged.xml)" ] ||
  fail "level=response holds $(grep -c '<Stage ' response.xml) stages, the metadata $(grep -c '<Stage ' merged.xml)"
grep -q '<Response' channel.xml && fail "level=channel carries a Response"
grep -q '<Response/>\|<Response />' response.xml && fail "level=response carries an empty Response"

# seisplotjs: each channel's stages and sensitivity as the metadata say,
# counted from merged.xml itself; the data-only channels have no response.
stages_of() {  # STATION CHANNEL
  xmllint --xpath "count(//*[local-name()='Station'][@code='$1']/*[local-name()='Channel'][@code='$2']//*[local-name()='Stage'])" merged.xml
}
sensitivity_of() {
  xmllint --xpath "string(//*[local-name()='Station'][@code='$1']/*[local-name()='Channel'][@code='$2']//*[local-name()='InstrumentSensitivity']/*[local-name()='Value'])" merged.xml
}
{
  printf '{ "network": "7A", "channels": {\n'
  separator=""
  for station in ALPHA BRAVO DELTA; do
    for channel in HHZ HHN HHE; do
      stages=$(stages_of $station $channel)
      [ "$stages" -gt 0 ] || continue
      printf '%s  "%s..%s": { "stages": %s, "sensitivity": %s, "units": "m/s" }' "$separator" $station $channel \
        "$stages" "$(sensitivity_of $station $channel)"
      separator=",
"
    done
  done
  for made in BRAVO..HHE CHARL..HHZ CHARL..HHN CHARL..HHE; do
    printf ',\n  "%s": { "stages": 0 }' $made
  done
  printf '\n} }\n'
} >expected.json
[ "$(grep -c '"stages": [1-9]' expected.json)" -eq 8 ] || { fail "the metadata do not give 8 responses:"; cat expected.json; }
if [ -d "$clients/node_modules/seisplotjs" ]; then
  node "$here/seisplotjs_responses.mjs" "$clients" "http://127.0.0.1:$server_port" expected.json >node.txt 2>&1 ||
    { fail "seisplotjs does not read the responses:"; cat node.txt; }
else
  fail "no seisplotjs in $clients (tests/serve/clients/install.sh installs it)"
fi
stop_server server

# vesk plot takes the same files, given more than once: CHARL's
# sensitivity from a station text file beside the StationXML.
printf '%s\n' '#Network|Station|Location|Channel|Latitude|Longitude|Elevation|Depth|Azimuth|Dip|SensorDescription|Scale|ScaleFreq|ScaleUnits|SampleRate|StartTime|EndTime' \
  '7A|CHARL||HHZ|46.7|8.4|900|0|0|-90|Geophone|31.25|10|M/S|||' >charl.txt
names="--network 7A --channels HHZ,HHN,HHE"
check 0 "vesk plot in ground units from StationXML" -- "$vesk" plot --stations merged.xml $names --units ground -o alpha.png camp/ALPHA.001
has out.txt "vesk plot in ground units from StationXML" "in m/s"
check 0 "vesk plot with a second --stations file" -- "$vesk" plot --stations merged.xml --stations charl.txt $names --channel 1 --units ground -o charl.png camp/CHARL.001
has out.txt "vesk plot with a second --stations file" "in m/s"
check 2 "vesk plot of a channel the files give no sensitivity" -- "$vesk" plot --stations merged.xml $names --units ground -o charl.png camp/CHARL.001
finish
