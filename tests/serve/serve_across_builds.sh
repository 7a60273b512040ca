#!/bin/sh
# The Windows vesk.exe serve (under Wine) answers as the Linux vesk serve
# does: the same campaign (two stations, a gap, a rate change, a cut file,
# a miniSEED archive in the tree) served by both, and a table of requests
# (every service and format, GET and POST, no data, errors, the page's
# interface and files) whose status, content type and bytes must be equal.
# Only the instant an answer was made (StationXML's Created, availability's
# created, an error's Request Submitted, the page's index's built), the port
# in an error's URLs and whether the server draws pictures (the Windows
# build draws none) may differ, and the page's file names, which each
# system writes with its own separator. Arguments: the native vesk, then the Windows vesk (a
# program that runs vesk.exe under Wine). A missing native vesk skips
# (exit 77).
set -u
native=$1
windows=$2
[ -x "$native" ] || { echo "no native vesk at $native: skipped"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/cli_checks.sh"
vesk=$native
. "$here/clients/serve_process.sh"

t0=1766361600  # 2025-12-22 00:00:00 UTC
mkdir campaign
"$native" synth --start $t0 --minutes 10 campaign/alp.001 >/dev/null
"$native" synth --start $((t0 + 720)) --minutes 5 --seed 2 campaign/alp.002 >/dev/null
"$native" synth --start $t0 --minutes 10 --seed 3 campaign/bra.001 >/dev/null
"$native" synth --start $((t0 + 600)) --minutes 5 --rate 200 --seed 4 campaign/bra.002 >/dev/null
"$native" synth --start $((t0 + 1020)) --minutes 3 --damage cut-data --seed 5 campaign/alp.003 >/dev/null
"$native" convert --sds campaign/sds campaign/bra.001 >/dev/null
cat >stations.txt <<'STATIONS'
#Network|Station|Latitude|Longitude|Elevation|SiteName|StartTime|EndTime
XX|ALP|46.5|8.25|1820|Alp hut||
STATIONS

start_server linux --stations stations.txt campaign || { finish; exit; }
vesk=$windows
start_server windows --stations stations.txt campaign || { finish; exit; }

# What is allowed to differ: the instant of making, the server's port.
masked() {
  sed -e 's|<Created>[^<]*</Created>|<Created/>|' -e 's|"created":"[^"]*"|"created":""|' \
    -e 's|"built_us":[0-9]*,"built":"[^"]*","max_samples":\([0-9]*\),"pictures":[a-z]*|"max_samples":\1|' \
    -e '/^{"version":1,/s|\\\\|/|g' \
    -e 's|^[0-9-]*T[0-9:.]*Z$|TIME|' -e 's|http://127\.0\.0\.1:[0-9]*/|http://127.0.0.1:PORT/|g' "$1"
}

# fetch NAME PORT PATH [CURL ARGS...]: status and type in NAME.head, the
# body in NAME.body.
fetch() {
  f_name=$1 f_port=$2 f_path=$3
  shift 3
  curl -s -o "$f_name.body" -w '%{http_code} %{content_type}\n' "$@" "http://127.0.0.1:$f_port$f_path" >"$f_name.head"
}

compared=0
compare() {  # WHAT PATH [CURL ARGS...]
  c_what=$1
  shift
  fetch linux "$linux_port" "$@"
  fetch windows "$windows_port" "$@"
  compared=$((compared + 1))
  masked linux.body >linux.masked
  masked windows.body >windows.masked
  if ! cmp -s linux.head windows.head; then
    fail "$c_what: Linux answers $(cat linux.head), Windows $(cat windows.head)"
  elif ! cmp -s linux.masked windows.masked; then
    fail "$c_what ($1): other bytes ($(wc -c <linux.body) on Linux, $(wc -c <windows.body) on Windows)"
  fi
  case $(cat linux.head) in 000*) fail "$c_what: no answer" ;; esac
}

ds=/fdsnws/dataselect/1/query
st=/fdsnws/station/1/query
av=/fdsnws/availability/1
w="start=2025-12-22T00:01:00&end=2025-12-22T00:03:00"
while IFS='|' read -r what path; do
  compare "$what" "$path"
done <<'TABLE'
dataselect of a station|/fdsnws/dataselect/1/query?net=XX&sta=ALP&start=2025-12-22T00:01:00&end=2025-12-22T00:03:00
dataselect with wildcards|/fdsnws/dataselect/1/query?network=X?&station=A*&location=--&channel=*1&starttime=2025-12-22T00:01:00&endtime=2025-12-22T00:03:00
dataselect between samples|/fdsnws/dataselect/1/query?net=XX&sta=ALP&cha=HH1&start=2025-12-22T00:01:00.005&end=2025-12-22T00:01:00.995
dataselect across the gap|/fdsnws/dataselect/1/query?net=XX&sta=ALP&start=2025-12-22T00:09:59&end=2025-12-22T00:12:01
dataselect across the rate change|/fdsnws/dataselect/1/query?net=XX&sta=BRA&start=2025-12-22T00:09:00&end=2025-12-22T00:11:00
dataselect of everything|/fdsnws/dataselect/1/query?start=2025-12-22&end=2025-12-23
dataselect of the cut file|/fdsnws/dataselect/1/query?net=XX&sta=ALP&start=2025-12-22T00:16:00&end=2025-12-22T00:22:00
dataselect without data|/fdsnws/dataselect/1/query?net=XX&sta=ALP&start=2025-12-22T00:10:30&end=2025-12-22T00:11:30
dataselect without data, 404|/fdsnws/dataselect/1/query?net=XX&sta=ALP&start=2025-12-22T00:10:30&end=2025-12-22T00:11:30&nodata=404
a bad time|/fdsnws/dataselect/1/query?net=XX&start=2025-12-32&end=2025-12-23
an unknown parameter|/fdsnws/dataselect/1/query?net=XX&colour=red
station, network level|/fdsnws/station/1/query?level=network
station, station level|/fdsnws/station/1/query?level=station
station, channel level|/fdsnws/station/1/query?level=channel
station, response level|/fdsnws/station/1/query?level=response&sta=ALP
station as text|/fdsnws/station/1/query?level=channel&format=text
station without data|/fdsnws/station/1/query?sta=NONE
availability query|/fdsnws/availability/1/query?net=XX
availability query, merged|/fdsnws/availability/1/query?merge=samplerate,quality&format=geocsv
availability query as JSON|/fdsnws/availability/1/query?format=json&sta=BRA
availability request format|/fdsnws/availability/1/query?format=request&start=2025-12-22T00:01:00&end=2025-12-22T00:03:00
availability extent|/fdsnws/availability/1/extent?format=text
availability extent as JSON|/fdsnws/availability/1/extent?format=json
the dataselect WADL|/fdsnws/dataselect/1/application.wadl
the station version|/fdsnws/station/1/version
an unknown path|/fdsnws/dataselect/2/query
the page|/
a module of the page|/page/main.js
the page's station list|/vesk/1/stations
envelopes of a station|/vesk/1/envelope?sta=ALP&columns=800
envelopes across the rate change|/vesk/1/envelope?sta=BRA&start=2025-12-22T00:09:00&end=2025-12-22T00:11:00&columns=333
samples of a few seconds|/vesk/1/samples?sta=BRA&cha=HH1&start=2025-12-22T00:09:58&end=2025-12-22T00:10:02
band-passed envelopes|/vesk/1/envelope?sta=ALP&columns=500&filter=bandpass&low=1&high=10&order=3
a spectrogram|/vesk/1/spectrogram?sta=ALP&cha=HH2&window=128&columns=300
a high-passed spectrogram|/vesk/1/spectrogram?sta=ALP&cha=HH1&window=256&columns=200&filter=highpass&low=2
spectra|/vesk/1/spectrum?sta=ALP&window=512
a bad page parameter|/vesk/1/envelope?sta=ALP&columns=abc
TABLE
printf 'XX ALP -- HH1 2025-12-22T00:01:00 2025-12-22T00:03:00\nXX BRA -- * 2025-12-22T00:09:00 2025-12-22T00:11:00\n' >post.txt
compare "dataselect by POST" "$ds" --data-binary @post.txt
compare "availability by POST" "$av/query" --data-binary @post.txt
compare "HEAD of dataselect" "$ds?net=XX&sta=ALP&$w" -I

[ "$compared" -ge 40 ] || fail "only $compared requests were compared"
stop_server linux
stop_server windows
echo "$compared requests compared"
finish
