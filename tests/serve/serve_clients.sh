#!/bin/sh
# vesk serve with real clients: a small campaign (a station of two files
# that follow each other, one with a gap between its files) served from its
# folder; seisplotjs's own query classes against it (dataselect GET and
# POST, station at channel level, availability query and extent), curl's
# answers read back by Debian's mseed2sac and compared count by count with
# the recordings, and the bytes of `vesk convert --start --end` for the
# same window. Arguments: vesk, and the folder where
# clients/install.sh put the Node packages.
set -u
vesk=$1
clients=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/cli_checks.sh"
. "$here/clients/serve_process.sh"

[ -d "$clients/node_modules/seisplotjs" ] || {
  fail "no seisplotjs in $clients (tests/serve/clients/install.sh installs it)"
  finish
  exit
}

# 2025-12-22T00:00:00Z; 100 Hz, three channels: 6000 samples a block.
start=1766361600
mkdir campaign
check 0 "synth alp.001" -- "$vesk" synth --minutes 3 --start $start --seed 11 campaign/alp.001
check 0 "synth alp.002" -- "$vesk" synth --minutes 2 --start $((start + 180)) --seed 12 campaign/alp.002
check 0 "synth bre.001" -- "$vesk" synth --minutes 3 --start $start --seed 21 campaign/bre.001
check 0 "synth bre.002" -- "$vesk" synth --minutes 2 --start $((start + 300)) --seed 22 campaign/bre.002
for c in 1 2 3; do
  { counts campaign/alp.001 $c 3 6000; counts campaign/alp.002 $c 3 6000; } >alp$c.txt
  { counts campaign/bre.001 $c 3 6000; counts campaign/bre.002 $c 3 6000; } >bre$c.txt
done
[ "$(wc -l <alp1.txt)" -eq 30000 ] || fail "the ALP recordings do not hold 30000 samples a channel"

# The ALP window across its two files, starting between two samples and
# ending on one: samples 15001 to 22000. The BRE window across its gap:
# 17000 to 17999 of its first file and the 1001 samples from 00:05:00 to
# 00:05:10 inclusive of its second.
alp_start=2025-12-22T00:02:30.005 alp_end=2025-12-22T00:03:40
bre_start=2025-12-22T00:02:50 bre_end=2025-12-22T00:05:10
for c in 1 2 3; do
  sed -n '15002,22001p' alp$c.txt >alp_window$c.txt
  sed -n '17001,18000p' bre$c.txt >bre_before$c.txt
  sed -n '18001,19001p' bre$c.txt >bre_after$c.txt
done
[ "$(wc -l <alp_window1.txt)" -eq 7000 ] || fail "the ALP window does not hold 7000 samples"

check 0 "convert of the ALP window" -- "$vesk" convert --start $alp_start --end $alp_end -o alp_window.mseed \
  campaign/alp.001 campaign/alp.002
check 0 "convert of the BRE window" -- "$vesk" convert --start $bre_start --end $bre_end -o bre_window.mseed \
  campaign/bre.001 campaign/bre.002

cat >stations.txt <<'EOF'
#Network|Station|Latitude|Longitude|Elevation|SiteName|StartTime|EndTime
XX|ALP|46.5|8.25|1820|Alp hut||
XX|BRE|47.125|9.5|640|Bregenz quarry||
EOF

if ! start_server server --stations stations.txt campaign; then
  finish
  exit
fi
base=http://127.0.0.1:$server_port
has server.out "the server's count of stations" "2 stations, 6 streams from 4 files"

# What seisplotjs must read; counts files by name, times in UTC.
channel_json() {  # STATION CHANNEL FIRST COUNTS
  printf '{ "channel": "%s", "first": "%s", "rate": 100, "counts": "%s" }' "$2" "$3" "$work/$4"
}
spans_json() {  # STATION CHANNEL SPANS...
  s=$1 c=$2
  shift 2
  printf '{ "station": "%s", "channel": "%s", "spans": [%s] }' "$s" "$c" "$*"
}
alp_span='["2025-12-22T00:00:00Z", "2025-12-22T00:05:00Z"]'
bre_spans='["2025-12-22T00:00:00Z", "2025-12-22T00:03:00Z"], ["2025-12-22T00:05:00Z", "2025-12-22T00:07:00Z"]'
cat >expected.json <<EOF
{ "network": "XX",
  "dataselect": [
    { "station": "ALP", "start": "${alp_start}Z", "end": "${alp_end}Z", "reference": "$work/alp_window.mseed",
      "channels": [ $(channel_json ALP HH1 2025-12-22T00:02:30.010Z alp_window1.txt),
                    $(channel_json ALP HH2 2025-12-22T00:02:30.010Z alp_window2.txt),
                    $(channel_json ALP HH3 2025-12-22T00:02:30.010Z alp_window3.txt) ] },
    { "station": "BRE", "start": "2025-12-22T00:00:10Z", "end": "2025-12-22T00:00:20.5Z",
      "reference": "$work/bre_head.mseed",
      "channels": [ $(channel_json BRE HH1 2025-12-22T00:00:10Z bre_head1.txt),
                    $(channel_json BRE HH2 2025-12-22T00:00:10Z bre_head2.txt),
                    $(channel_json BRE HH3 2025-12-22T00:00:10Z bre_head3.txt) ] } ],
  "nodata": { "station": "ALP", "start": "2025-12-22T00:05:00.005Z", "end": "2025-12-22T00:09:00Z" },
  "stations": [
    { "station": "ALP", "latitude": 46.5, "longitude": 8.25, "elevation": 1820, "site": "Alp hut",
      "start": "2025-12-22T00:00:00Z", "rate": 100, "channels": ["HH1", "HH2", "HH3"] },
    { "station": "BRE", "latitude": 47.125, "longitude": 9.5, "elevation": 640, "site": "Bregenz quarry",
      "start": "2025-12-22T00:00:00Z", "rate": 100, "channels": ["HH1", "HH2", "HH3"] } ],
  "availability": [
    $(spans_json ALP HH1 "$alp_span"), $(spans_json ALP HH2 "$alp_span"), $(spans_json ALP HH3 "$alp_span"),
    $(spans_json BRE HH1 "$bre_spans"), $(spans_json BRE HH2 "$bre_spans"), $(spans_json BRE HH3 "$bre_spans") ] }
EOF
# The BRE window of seisplotjs: samples 1000 to 2050 of its first file.
for c in 1 2 3; do sed -n '1001,2051p' bre$c.txt >bre_head$c.txt; done
check 0 "convert of the BRE head" -- "$vesk" convert --start 2025-12-22T00:00:10 --end 2025-12-22T00:00:20.5 \
  -o bre_head.mseed campaign/bre.001 campaign/bre.002

# (seisplotjs prints each URL it fetches: left out of what a failure shows.)
if node "$here/clients/seisplotjs_test.mjs" "$clients" "$base" expected.json >node.txt 2>&1; then
  has node.txt "seisplotjs's closing count" " 0 failed"
else
  fail "seisplotjs against the server:"
  grep -v '^attempt to fetch' node.txt
fi

# curl, as a script fetches: GET and POST of the same selection give the
# bytes of vesk convert for the window; mseed2sac reads the counts back.
# Each row: name, query string (GET), POST body line.
while read -r name query line; do
  curl -s -o "$name.mseed" -w '%{http_code} %{content_type}\n' \
    "$base/fdsnws/dataselect/1/query?$query" >"$name.status" ||
    fail "$name: curl exit $?"
  has "$name.status" "$name: status and type" "200 application/vnd.fdsn.mseed"
  cmp -s "$name.mseed" "${name%_*}_window.mseed" || fail "$name: not the bytes of vesk convert for the window"
  printf '%s\n' "$line" | tr '_' ' ' >"$name.post"
  curl -s -o "$name.posted" --data-binary "@$name.post" "$base/fdsnws/dataselect/1/query" ||
    fail "$name: curl POST exit $?"
  cmp -s "$name.mseed" "$name.posted" || fail "$name: GET and POST of the same selection differ"
done <<EOF
alp_get net=XX&sta=ALP&start=$alp_start&end=$alp_end XX_ALP_--_*_${alp_start}_${alp_end}
bre_get network=XX&station=BRE&location=--&channel=HH?&starttime=$bre_start&endtime=$bre_end XX_BRE_--_HH?_${bre_start}_${bre_end}
EOF

mkdir sac
(cd sac && mseed2sac -f 1 ../alp_get.mseed >/dev/null 2>&1) || fail "mseed2sac cannot read the ALP answer"
(cd sac && mseed2sac -f 1 ../bre_get.mseed >/dev/null 2>&1) || fail "mseed2sac cannot read the BRE answer"
# Each row: the SAC file (one per channel and segment), the counts it must hold.
while read -r sac want; do
  if [ ! -f "sac/$sac" ]; then
    fail "mseed2sac wrote no $sac:"
    ls sac
  else
    sac_values "sac/$sac" >got.txt
    cmp -s "$want" got.txt || fail "$sac: not the counts of the recording ($(wc -l <got.txt) samples)"
  fi
done <<'EOF'
XX.ALP..HH1.D.2025.356.000230.SACA alp_window1.txt
XX.ALP..HH2.D.2025.356.000230.SACA alp_window2.txt
XX.ALP..HH3.D.2025.356.000230.SACA alp_window3.txt
XX.BRE..HH1.D.2025.356.000250.SACA bre_before1.txt
XX.BRE..HH2.D.2025.356.000250.SACA bre_before2.txt
XX.BRE..HH3.D.2025.356.000250.SACA bre_before3.txt
XX.BRE..HH1.D.2025.356.000500.SACA bre_after1.txt
XX.BRE..HH2.D.2025.356.000500.SACA bre_after2.txt
XX.BRE..HH3.D.2025.356.000500.SACA bre_after3.txt
EOF
[ "$(ls sac | wc -l)" -eq 9 ] || { fail "mseed2sac wrote other than nine traces:"; ls sac; }

stop_server server
has server.out "the server's last line" "vesk serve: stopped"
finish
