#!/bin/sh
# vesk serve scaled out: two instances over one folder behind Debian's
# nginx, run as this test's own process on a free loopback port with a
# configuration written here. Every request of the table gives the same
# answer through nginx (twice, so that both instances answer) as from
# either instance directly: status, type and bytes (the creation times of
# StationXML and JSON documents aside); an answer cut short by an instance
# that stops reaches the client cut short. Arguments: vesk.
set -u
vesk=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/cli_checks.sh"
. "$here/clients/serve_process.sh"

start=1766361600
mkdir campaign
check 0 "synth alp.001" -- "$vesk" synth --minutes 4 --start $start --seed 31 campaign/alp.001
check 0 "synth bre.001" -- "$vesk" synth --minutes 2 --start $start --seed 32 campaign/bre.001
check 0 "synth bre.002" -- "$vesk" synth --minutes 2 --start $((start + 240)) --seed 33 campaign/bre.002
check 0 "synth big.001" -- "$vesk" synth --rate 1000 --minutes 15 --start $start --seed 34 campaign/big.001
check 0 "synth huge.001" -- "$vesk" synth --rate 1000 --channels 0xFF --minutes 30 --start $start --seed 35 \
  campaign/huge.001

start_server first --max-samples 15000000 campaign || { finish; exit; }
start_server second --max-samples 15000000 campaign || { finish; exit; }

# nginx in front of both instances, its access log naming the instance of
# each request.
write_conf() {
  cat >nginx/nginx.conf <<EOF
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 256; }
http {
  log_format upstreams '\$upstream_addr \$status';
  access_log $work/nginx/access.log upstreams;
  client_body_temp_path $work/nginx/temp/body;
  proxy_temp_path $work/nginx/temp/proxy;
  fastcgi_temp_path $work/nginx/temp/fastcgi;
  uwsgi_temp_path $work/nginx/temp/uwsgi;
  scgi_temp_path $work/nginx/temp/scgi;

  upstream vesk {
    server 127.0.0.1:$first_port;
    server 127.0.0.1:$second_port;
    keepalive 8;
  }
  # The cut-short answer's own way in: a new upstream connection, whose
  # buffers no earlier answer has grown (HTTP/1.1, so that the answer is
  # chunked and its cut can be told from its end).
  upstream vesk_fresh {
    server 127.0.0.1:$second_port;
  }
  server {
    # A small send buffer towards the client, so that what the kernel
    # holds stays far below an answer of HUGE.
    listen 127.0.0.1:$nginx_port sndbuf=64k;
    location /fresh/fdsnws/ {
      proxy_pass http://vesk_fresh/fdsnws/;
      proxy_http_version 1.1;
      proxy_buffering off;
      proxy_read_timeout 120s;
    }
    location /fdsnws/ {
      proxy_pass http://vesk;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header Host \$http_host;
      proxy_buffering off;
      proxy_request_buffering off;
      proxy_read_timeout 120s;
    }
  }
}
EOF
}
start_nginx write_conf http || { finish; exit; }

# fetch NAME URL [CURL OPTIONS]: the body in NAME, "status type" in NAME.head,
# in NAME.cmp the body with what differs from request to request blanked:
# the creation times of documents, the address asked (in error documents)
# and when (a line of its own).
fetch() {
  fetched=$1 url=$2
  shift 2
  curl -s -o "$fetched" -w '%{http_code} %{content_type}\n' --max-time 60 "$@" "$url" >"$fetched.head" ||
    echo "curl exit $?" >>"$fetched.head"
  sed -e 's|<Created>[^<]*</Created>|<Created/>|' -e 's|"created": *"[^"]*"|"created": ""|' \
      -e 's|http://127\.0\.0\.1:[0-9]*|http://ADDRESS|g' \
      -e 's|^[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]T[0-9:.]*Z\{0,1\}$|TIME|' "$fetched" >"$fetched.cmp"
}

printf 'XX ALP -- HH1 2025-12-22T00:01:00 2025-12-22T00:02:00\nXX BRE -- * 2025-12-22T00:01:30 2025-12-22T00:04:30\n' >post.txt
# Each row: name, what the answer must hold (status and type, then a text
# the body holds or "-"), path and query. POST rows send post.txt.
cat >table.txt <<'EOF'
dataselect_get 200_application/vnd.fdsn.mseed - /fdsnws/dataselect/1/query?net=XX&sta=ALP&start=2025-12-22T00:00:10.005&end=2025-12-22T00:03:20
dataselect_gap 200_application/vnd.fdsn.mseed - /fdsnws/dataselect/1/query?net=XX&sta=BRE&cha=HH2&start=2025-12-22T00:01:00&end=2025-12-22T00:05:00
dataselect_big 200_application/vnd.fdsn.mseed - /fdsnws/dataselect/1/query?net=XX&sta=BIG&start=2025-12-22T00:00:00&end=2025-12-22T00:10:59
dataselect_post 200_application/vnd.fdsn.mseed - POST /fdsnws/dataselect/1/query
dataselect_none 204_ - /fdsnws/dataselect/1/query?net=XX&sta=ALP&start=2025-12-23T00:00:00&end=2025-12-23T01:00:00
dataselect_404 404_text/plain Error_404 /fdsnws/dataselect/1/query?net=XX&sta=ALP&start=2025-12-23T00:00:00&end=2025-12-23T01:00:00&nodata=404
dataselect_413 413_text/plain Error_413 /fdsnws/dataselect/1/query?net=XX&start=2025-12-22T00:00:00&end=2025-12-22T00:30:00
dataselect_400 400_text/plain Error_400 /fdsnws/dataselect/1/query?net=XX&start=yesterday
station_channel 200_application/xml <Channel_code="HH2" /fdsnws/station/1/query?net=XX&level=channel
station_text 200_text/plain |BRE| /fdsnws/station/1/query?net=XX&level=station&format=text
station_post 200_application/xml <Station_code="BRE" POST /fdsnws/station/1/query
availability_json 200_application/json "timespans" /fdsnws/availability/1/query?net=XX&format=json
availability_text 200_text/plain XX_BRE /fdsnws/availability/1/query?net=XX&sta=BRE
extent_json 200_application/json "earliest" /fdsnws/availability/1/extent?net=XX&format=json
dataselect_version 200_text/plain - /fdsnws/dataselect/1/version
station_wadl 200_application/xml <application /fdsnws/station/1/application.wadl
EOF
while read -r name want holds method path; do
  if [ "$method" = POST ]; then set -- --data-binary @post.txt; else path=$method; set --; fi
  for where in first second nginx1 nginx2; do
    case $where in
      first) port=$first_port ;;
      second) port=$second_port ;;
      *) port=$nginx_port ;;
    esac
    fetch "$name.$where" "http://127.0.0.1:$port$path" "$@"
  done
  want=$(echo "$want" | tr '_' ' ')
  grep -q "^$want" "$name.first.head" || { fail "$name: the server answered $(cat "$name.first.head"), expected $want"; continue; }
  if [ "$holds" != - ]; then
    holds=$(echo "$holds" | tr '_' ' ')
    grep -qF -- "$holds" "$name.first" || fail "$name: the answer holds no '$holds'"
  fi
  for where in second nginx1 nginx2; do
    cmp -s "$name.first.head" "$name.$where.head" ||
      fail "$name: $where answered $(cat "$name.$where.head"), the first instance $(cat "$name.first.head")"
    cmp -s "$name.first.cmp" "$name.$where.cmp" || fail "$name: $where gave other bytes than the first instance"
  done
done <table.txt
[ -s dataselect_big.first ] && [ "$(stat -c %s dataselect_big.nginx1)" -gt 4000000 ] ||
  fail "the big answer through nginx is not over 4 MB"

# Both instances answered through nginx.
for port in "$first_port" "$second_port"; do
  grep -q "^127.0.0.1:$port " nginx/access.log || fail "nginx sent no request to the instance on port $port"
done

# One instance stopped: nginx sends every request to the other.
stop_server first
path=$(sed -n 's/^dataselect_get [^ ]* [^ ]* //p' table.txt)
for n in 1 2 3 4; do
  fetch "one_left_$n" "http://127.0.0.1:$nginx_port$path"
  cmp -s "one_left_$n.head" dataselect_get.first.head && cmp -s "one_left_$n" dataselect_get.first ||
    fail "with one instance stopped, request $n through nginx: $(cat "one_left_$n.head"), or other bytes"
done

# An answer cut short stays cut short through nginx: a slow client of
# HUGE (31 MB; curl behind a pipe read at 128 kB/s) through nginx, and the
# instance left stopped once it holds half a megabyte; the client must see
# the answer end without its last chunk (curl 18). The answer must be far
# larger than what the sockets between them hold (some 6 MB here: the
# instance's send buffer, nginx's fresh upstream and the client's receive
# buffers), or the instance has written it whole before it stops.
check 0 "convert of HUGE" -- "$vesk" convert -o huge_whole.mseed campaign/huge.001
{ curl -s --max-time 40 "http://127.0.0.1:$nginx_port/fresh/fdsnws/dataselect/1/query?net=XX&sta=HUGE&start=2025-12-22T00:00:00&end=2025-12-22T00:30:00"
  echo $? >cut_curl.txt; } | "$python" "$raw_clients" slow-copy 131072 cut.flag cut.mseed &
cut_reader=$!
keep_child "$cut_reader"
t=0
while [ "$(stat -c %s cut.mseed 2>/dev/null || echo 0)" -lt 500000 ] && [ $t -lt 100 ]; do
  sleep 0.1
  t=$((t + 1))
done
stop_server second
touch cut.flag
reap_child "$cut_reader"
status=$(cat cut_curl.txt)
[ "$status" = 18 ] || fail "an answer cut short by a stopped instance, through nginx: curl exit $status, expected 18"
bytes=$(stat -c %s cut.mseed)
[ "$bytes" -lt "$(stat -c %s huge_whole.mseed)" ] && cmp -s -n "$bytes" cut.mseed huge_whole.mseed ||
  fail "an answer cut short through nginx: $bytes bytes, not the start of the answer"

stop_process "$nginx_pid" QUIT
finish
