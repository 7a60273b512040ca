#!/bin/sh
# vesk serve as the field's clients reach it, on a small generated campaign
# (two stations, a gap, a rate change, a cut file, a miniSEED archive in the
# tree): a table of queries with every parameter form, GET against POST and
# dataselect against vesk convert --start --end byte for byte, no data both
# ways, every error status with its document, StationXML against FDSN's
# schema, and the server's start, refusals and stop. Arguments: the vesk
# program, then FDSN's StationXML schema. VESK_STOP_SIGNAL names the signal
# that stops a server (TERM; INT, Ctrl-C, for the Windows vesk under Wine).
set -u
vesk=$1
schema=$2
stop_signal=${VESK_STOP_SIGNAL:-TERM}
. "$(dirname "$0")/../support/cli_checks.sh"

t0=1766361600  # 2025-12-22 00:00:00 UTC
mkdir campaign
"$vesk" synth --start $t0 --minutes 10 campaign/alp.001 >/dev/null
"$vesk" synth --start $((t0 + 720)) --minutes 5 --seed 2 campaign/alp.002 >/dev/null         # after a 2 min gap
"$vesk" synth --start $t0 --minutes 10 --seed 3 campaign/bra.001 >/dev/null
"$vesk" synth --start $((t0 + 600)) --minutes 5 --rate 200 --seed 4 campaign/bra.002 >/dev/null  # the rate changes
"$vesk" synth --start $((t0 + 1020)) --minutes 3 --damage cut-data --seed 5 campaign/alp.003 >/dev/null
"$vesk" convert --sds campaign/sds campaign/bra.001 >/dev/null  # miniSEED day files inside the tree

# serve ARGS...: starts a server on a free port; $base is its root, $pid its process.
serve() {
  "$vesk" serve --listen 127.0.0.1:0 "$@" >serve.out 2>serve.err &
  pid=$!
  base=
  for _ in $(seq 100); do
    base=$(sed -n 's|^serving \(http://[^/]*\)/fdsnws/.*|\1|p' serve.out)
    [ -n "$base" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$base" ] || { fail "the server did not start: $*"; cat serve.out serve.err; }
}
# Once waited for, a server's PID may be another process's: it is forgotten.
stop() { kill -$stop_signal $pid 2>/dev/null; wait $pid 2>/dev/null; pid=; }
trap '[ -z "$pid" ] || kill $pid 2>/dev/null; rm -rf "$work"' EXIT

# get NAME URL [CURL ARGS...]: the body in NAME, the status in $status,
# the content type in $type.
get() {
  name=$1 url=$2
  shift 2
  status=$(curl -s -o "$name" -w '%{http_code} %{content_type}' "$@" "$url")
  type=${status#* }
  status=${status%% *}
}
# expect STATUS NAME PATH-AND-QUERY [CURL ARGS...]
expect() {
  want=$1 name=$2 path=$3
  shift 3
  get "$name" "$base$path" "$@"
  [ "$status" = "$want" ] || { fail "$path: status $status, expected $want"; head -c 600 "$name"; echo; }
}

serve campaign
has serve.out "the start line" "vesk serve: 2 stations, 6 streams"
has serve.out "how ObsPy reaches it" "Client(\"$base\")"
has serve.err "a miniSEED file is no recording" "not served: not a recording: a miniSEED file"
has serve.err "unknown coordinates are said" "coordinates"

ds=/fdsnws/dataselect/1/query
w1="starttime=2025-12-22T00:01:00&endtime=2025-12-22T00:03:00"

# --- the fixed documents
for service in dataselect station availability; do
  expect 200 version.txt /fdsnws/$service/1/version
  grep -qxE '[0-9]+\.[0-9]+\.[0-9]+' version.txt || fail "$service version is not three integers: $(cat version.txt)"
  expect 200 wadl.xml /fdsnws/$service/1/application.wadl
  xmllint --noout wadl.xml 2>/dev/null || fail "$service WADL is not XML"
  grep -q 'xmlns="http://wadl.dev.java.net/2009/02"' wadl.xml || fail "$service WADL lacks the default namespace"
  grep -q 'name="starttime"' wadl.xml || fail "$service WADL lacks starttime"
done
grep -q '1000000000' wadl.xml || true
get wadl.xml "$base/fdsnws/dataselect/1/application.wadl"
grep -q '1000000000' wadl.xml || fail "the dataselect WADL does not name the sample limit"

# --- dataselect: every form of one selection gives the same bytes
expect 200 reference.mseed "$ds?network=XX&station=ALP&location=--&channel=HH1&$w1"
[ "$type" = "application/vnd.fdsn.mseed" ] || fail "dataselect content type: $type"
"$vesk" convert -o converted.mseed --channels HH1,HH2,HH3 --start 2025-12-22T00:01:00 --end 2025-12-22T00:03:00 \
  campaign/alp.001 campaign/alp.002 campaign/alp.003 >/dev/null
expect 200 all.mseed "$ds?net=XX&sta=ALP&$w1"
cmp -s all.mseed converted.mseed || fail "dataselect of ALP differs from vesk convert --start --end of its files"
while IFS='|' read -r what query; do
  expect 200 form.mseed "$ds?$query"
  cmp -s form.mseed reference.mseed || fail "dataselect, $what: other bytes than the long form"
done <<'FORMS'
short names|net=XX&sta=ALP&loc=--&cha=HH1&start=2025-12-22T00:01:00&end=2025-12-22T00:03:00
wildcards|network=X?&station=A*&location=--&channel=*1&starttime=2025-12-22T00:01:00&endtime=2025-12-22T00:03:00
lists|network=XX&station=ALP,ZZZ&channel=HH1,XH9&starttime=2025-12-22T00:01:00&endtime=2025-12-22T00:03:00
no location|network=XX&station=ALP&channel=HH1&starttime=2025-12-22T00:01:00&endtime=2025-12-22T00:03:00
decimals and Z|net=XX&sta=ALP&cha=HH1&start=2025-12-22T00:01:00.000000Z&end=2025-12-22T00:03:00.0Z
percent-encoded|net=XX&sta=ALP&cha=HH1&starttime=2025-12-22T00%3A01%3A00.000&endtime=2025-12-22T00%3A03%3A00.000
lower case|net=xx&sta=alp&cha=hh1&start=2025-12-22T00:01:00&end=2025-12-22T00:03:00
FORMS
printf 'XX ALP -- HH1 2025-12-22T00:01:00 2025-12-22T00:03:00' >post.txt
expect 200 post.mseed "$ds" --data-binary @post.txt -H 'Content-Type: text/plain'
cmp -s post.mseed reference.mseed || fail "POST gives other bytes than GET"
printf 'quality=B\nlongestonly=false\r\n\nXX ALP -- HH1 2025-12-22T00:01:00 2025-12-22T00:03:00\n' >post.txt
expect 200 post.mseed "$ds" --data-binary @post.txt -H 'Content-Type: application/x-www-form-urlencoded'
cmp -s post.mseed reference.mseed || fail "POST with key lines and a form Content-Type gives other bytes"

# Window edges, read back by mseed2sac: samples of 100 Hz every 10 ms.
# samples WINDOW-QUERY: the samples of the answer's HH1.
samples() {
  get edge.mseed "$base$ds?net=XX&sta=ALP&cha=HH1&$1"
  rm -f ./*.SAC
  [ "$status" = 200 ] || { echo 0; return; }
  mseed2sac edge.mseed >/dev/null 2>&1
  total=0
  for f in ./*.SAC; do
    [ -f "$f" ] || continue
    n=$(od -An -j316 -N4 -td4 "$f" | tr -d ' ')  # NPTS of the binary SAC header
    total=$((total + n))
  done
  echo $total
}
while IFS='|' read -r what window want; do
  got=$(samples "$window")
  [ "$got" = "$want" ] || fail "window $what: $got samples, expected $want"
done <<'EDGES'
on samples|start=2025-12-22T00:01:00&end=2025-12-22T00:01:01|101
between samples|start=2025-12-22T00:01:00.005&end=2025-12-22T00:01:00.995|99
inside a block|start=2025-12-22T00:01:10.5&end=2025-12-22T00:01:20.5|1001
across blocks|start=2025-12-22T00:00:59.995&end=2025-12-22T00:01:00.005|1
end equal to start on a sample|start=2025-12-22T00:05:00.01&end=2025-12-22T00:05:00.01|1
across the gap|start=2025-12-22T00:09:59&end=2025-12-22T00:12:01|201
plain dates (two whole files and the whole blocks of the cut one)|start=2025-12-22&end=2025-12-23|102000
EDGES

# --- no data, both ways
expect 204 empty.txt "$ds?net=XX&sta=ALP&start=2025-12-22T00:10:30&end=2025-12-22T00:11:30"
[ -s empty.txt ] && fail "a 204 carries a body"
expect 404 nodata.txt "$ds?net=XX&sta=ALP&start=2025-12-22T00:10:30&end=2025-12-22T00:11:30&nodata=404"
has nodata.txt "the 404 document" "Error 404"
expect 204 empty.txt "$ds?net=XX&sta=ALP&quality=R&$w1"

# --- errors, each with its document naming what is wrong
while IFS='|' read -r code what query words; do
  expect "$code" error.txt "$query"
  has error.txt "$what" "Error $code"
  has error.txt "$what" "$words"
  [ "$(head -c 9 error.txt)" = "Error $code" ] || fail "$what: the document does not start with its status"
done <<'ERRORS'
400|an unknown parameter|/fdsnws/dataselect/1/query?net=XX&colour=red&start=2025-12-22&end=2025-12-23|colour
400|a bad time|/fdsnws/dataselect/1/query?net=XX&start=2025-12-32&end=2025-12-23|2025-12-32
400|an end before the start|/fdsnws/dataselect/1/query?net=XX&start=2025-12-23&end=2025-12-22|end
400|a code SEED does not allow|/fdsnws/dataselect/1/query?net=X_X&start=2025-12-22&end=2025-12-23|X_X
400|a quality that is none|/fdsnws/dataselect/1/query?net=XX&quality=Z&start=2025-12-22&end=2025-12-23|quality
400|response as text|/fdsnws/station/1/query?level=response&format=text|format
404|an unknown path|/fdsnws/dataselect/2/query|/fdsnws/dataselect/2/query
404|the root's neighbour|/index.html|/index.html
ERRORS
[ "$type" = "text/plain; charset=utf-8" ] || fail "a 404's content type: $type"
long=$(head -c 2100 /dev/zero | tr '\0' 'A')
expect 414 error.txt "$ds?net=XX&sta=$long"
has error.txt "the 414 document" "Error 414"

# --- station: XML against the schema at every level, and the text format
for level in network station channel response; do
  expect 200 station.xml "/fdsnws/station/1/query?level=$level"
  xmllint --noout --schema "$schema" station.xml 2>xmllint.txt || { fail "StationXML at level $level"; cat xmllint.txt; }
done
has station.xml "a channel's start" 'startDate="2025-12-22T00:00:00'
expect 200 station.txt "/fdsnws/station/1/query?level=channel&format=text&sta=BRA"
has station.txt "the channel header" "#Network|Station|Location|Channel|Latitude|Longitude|Elevation|Depth|Azimuth|Dip|SensorDescription|Scale|ScaleFreq|ScaleUnits|SampleRate|StartTime|EndTime"
has station.txt "BRA's 200 Hz epoch" "|200|"
expect 204 empty.txt "/fdsnws/station/1/query?sta=NONE"

# --- availability: the spans dataselect returns
expect 200 spans.txt "/fdsnws/availability/1/query?net=XX&sta=ALP&cha=HH1"
has spans.txt "ALP's span before the gap" "XX ALP -- HH1 D 100.0 2025-12-22T00:00:00.000000Z 2025-12-22T00:10:00.000000Z"
has spans.txt "ALP's span after the gap" "XX ALP -- HH1 D 100.0 2025-12-22T00:12:00.000000Z"
expect 200 request.txt "/fdsnws/availability/1/query?net=XX&sta=ALP&cha=HH1&$w1&format=request"
expect 200 from_request.mseed "$ds" --data-binary @request.txt
cmp -s from_request.mseed reference.mseed || fail "availability's request format does not fetch the same records"
expect 200 extent.json "/fdsnws/availability/1/extent?sta=BRA&format=json"
has extent.json "extent as JSON" '"datasources"'

# --- limits: 413 before the first byte
stop
serve --max-samples 1000 campaign
expect 413 error.txt "$ds?net=XX&sta=ALP&$w1"
has error.txt "the 413 names the limit" "1000"
expect 200 small.mseed "$ds?net=XX&sta=ALP&cha=HH1&start=2025-12-22T00:01:00&end=2025-12-22T00:01:05"

# --- a port in use, and the stop
first_base=$base
check 1 "a second server on the same port" -- "$vesk" serve --listen "${first_base#http://}" campaign
has err.txt "a port in use is said" "in use"
kill -$stop_signal $pid
for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && fail "SIG$stop_signal did not stop the server within 5 s"
wait $pid
status=$?
pid=
[ $status -eq 0 ] || fail "the server did not exit 0 on SIG$stop_signal"

check 2 "a bad --listen" -- "$vesk" serve --listen 127.0.0.1:99999 campaign
one_error_line "a bad --listen" "--listen"
finish
