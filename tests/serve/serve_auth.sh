#!/bin/sh
# Restricted stations with real clients: a campaign of ALP (open) and BRE
# (restricted with --restricted, users made by Debian's htdigest) served
# beside the same campaign without restrictions. dataselect's query through
# curl never holds BRE; queryauth answered by curl --digest and by Python's
# urllib HTTPDigestAuthHandler (ObsPy's own way of logging in) gives the
# unrestricted server's bytes, straight and through nginx with TLS (a
# certificate made here with openssl); wrong passwords and unknown users
# get 401 and are logged without the password; seisplotjs reads the open
# station (when the Node clients are installed). Arguments: vesk, and the
# folder where clients/install.sh put the Node packages (optional).
set -u
vesk=$1
clients=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/cli_checks.sh"
. "$here/clients/serve_process.sh"

start=1766361600
mkdir campaign
check 0 "synth alp.001" -- "$vesk" synth --minutes 3 --start $start --seed 41 campaign/alp.001
check 0 "synth bre.001" -- "$vesk" synth --minutes 3 --start $start --seed 42 campaign/bre.001
printf 'first-secret\nfirst-secret\n' | htdigest -c users.txt vesk ann >/dev/null 2>&1 ||
  fail "htdigest did not make the users file"
printf 'other-secret\nother-secret\n' | htdigest users.txt vesk bob >/dev/null 2>&1

start_server locked --restricted XX.BRE --users users.txt campaign || { finish; exit; }
start_server open campaign || { finish; exit; }
has locked.out "the start names the realm" 'of realm "vesk"'
grep -q "secret" locked.out locked.err && fail "the start tells a password"

window="start=2025-12-22T00:00:00&end=2025-12-22T00:03:00"
q="/fdsnws/dataselect/1/query"
qa="/fdsnws/dataselect/1/queryauth"
curl -s -o alp.mseed "http://127.0.0.1:$open_port$q?net=XX&sta=ALP&$window"
curl -s -o both.mseed "http://127.0.0.1:$open_port$q?net=XX&sta=*&$window"
[ -s alp.mseed ] && [ "$(stat -c %s both.mseed)" -gt "$(stat -c %s alp.mseed)" ] ||
  fail "the unrestricted server gave no answer to compare with"

# get NAME URL [CURL OPTIONS]: the body in NAME, the status in NAME.status.
get() {
  gn=$1 gu=$2
  shift 2
  curl -s -o "$gn" -w '%{http_code}' --max-time 60 "$@" "$gu" >"$gn.status" || echo " curl exit $?" >>"$gn.status"
}

# Each row: name, the status, the bytes it must be (alp, both or -), the
# path and query, then curl's options. The logins that succeed come first:
# the failures that follow count against 127.0.0.1, whose sixth failure in
# a row within a second must wait (429).
while read -r name status bytes path options; do
  # shellcheck disable=SC2086
  get "$name" "http://127.0.0.1:$locked_port$path" $options
  [ "$(cat "$name.status")" = "$status" ] || { fail "$name: status $(cat "$name.status"), expected $status"; continue; }
  [ "$bytes" = - ] || cmp -s "$name" "$bytes.mseed" || fail "$name: other bytes than the unrestricted server's $bytes"
done <<ROWS
query_all 200 alp $q?net=XX&sta=*&$window
query_list 200 alp $q?sta=ALP,BRE&$window
query_bre 204 - $q?sta=BRE&$window
queryauth_none 401 - $qa?sta=*&$window
queryauth_ann 200 both $qa?sta=*&$window --digest -u ann:first-secret
queryauth_bob 200 both $qa?sta=*&$window --digest -u bob:other-secret
ROWS
printf 'XX ALP -- * 2025-12-22T00:00:00 2025-12-22T00:03:00\nXX BRE -- * 2025-12-22T00:00:00 2025-12-22T00:03:00\n' >post.txt
get post_open "http://127.0.0.1:$open_port$q" --data-binary @post.txt
get post_query "http://127.0.0.1:$locked_port$q" --data-binary @post.txt
get post_auth "http://127.0.0.1:$locked_port$qa" --data-binary @post.txt --digest -u ann:first-secret
cmp -s post_query alp.mseed || fail "a POST of both stations to query holds more than ALP"
[ "$(cat post_auth.status)" = 200 ] && cmp -s post_auth post_open || fail "a POST to queryauth: $(cat post_auth.status), or other bytes"

# Python's urllib, as ObsPy logs in.
got=$("$python" "$here/clients/digest_client.py" "http://127.0.0.1:$locked_port$qa?sta=*&$window" ann first-secret urllib)
[ "$got" = 200 ] && cmp -s urllib both.mseed || fail "urllib with the right password: $got, or other bytes"

# Through nginx with TLS: a certificate for 127.0.0.1 made here.
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1" >openssl.txt 2>&1 || fail "openssl made no certificate: $(cat openssl.txt)"
write_conf() {
  cat >nginx/nginx.conf <<CONF
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/nginx/temp/body;
  proxy_temp_path $work/nginx/temp/proxy;
  fastcgi_temp_path $work/nginx/temp/fastcgi;
  uwsgi_temp_path $work/nginx/temp/uwsgi;
  scgi_temp_path $work/nginx/temp/scgi;
  server {
    listen 127.0.0.1:$nginx_port ssl;
    ssl_certificate $work/cert.pem;
    ssl_certificate_key $work/key.pem;
    location / {
      proxy_pass http://127.0.0.1:$locked_port;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header Host \$http_host;
      proxy_buffering off;
    }
  }
}
CONF
}
tls=""
if start_nginx write_conf https --cacert cert.pem; then
  tls="https://127.0.0.1:$nginx_port"
  get tls_curl "$tls$qa?sta=*&$window" --cacert cert.pem --digest -u ann:first-secret
  [ "$(cat tls_curl.status)" = 200 ] && cmp -s tls_curl both.mseed ||
    fail "curl --digest through nginx with TLS: $(cat tls_curl.status), or other bytes"
  get tls_query "$tls$q?sta=*&$window" --cacert cert.pem
  cmp -s tls_query alp.mseed || fail "query through nginx holds more than ALP"
  got=$("$python" "$here/clients/digest_client.py" "$tls$qa?sta=*&$window" ann first-secret tls_urllib cert.pem)
  [ "$got" = 200 ] && cmp -s tls_urllib both.mseed || fail "urllib through nginx with TLS: $got, or other bytes"
fi

# The refusals from 127.0.0.1 (nginx's address too): four, then urllib
# with a wrong password, which answers each new challenge again until its
# sixth try (the tenth failure); the next, within a whole second, is told to
# wait, even with the right password.
for row in "curl_wrong 401 curl ann second" "curl_unknown 401 curl eve first-secret" \
           "curl_basic 401 basic ann first-secret" "tls_wrong 401 tls ann not-it" \
           "urllib_wrong 401 urllib ann wrong" "curl_waits 429 curl ann first-secret"; do
  set -- $row
  case $3 in
    curl) get "$1" "http://127.0.0.1:$locked_port$qa?sta=*&$window" --digest -u "$4:$5"; got=$(cat "$1.status") ;;
    basic) get "$1" "http://127.0.0.1:$locked_port$qa?sta=*&$window" --basic -u "$4:$5"; got=$(cat "$1.status") ;;
    urllib) got=$("$python" "$here/clients/digest_client.py" "http://127.0.0.1:$locked_port$qa?sta=*&$window" "$4" "$5" "$1") ;;
    tls) [ -n "$tls" ] || continue
         get "$1" "$tls$qa?sta=*&$window" --cacert cert.pem --digest -u "$4:$5"; got=$(cat "$1.status") ;;
  esac
  [ "$got" = "$2" ] || fail "$1: status $got, expected $2"
done
grep -q "Error 429" curl_waits || fail "the wait has no error document"


# Failed logins are logged, without the password.
grep -q 'login refused for user "ann" from 127.0.0.1: wrong response' locked.err ||
  fail "no log line of the wrong password"
grep -q 'login refused for user "eve" from 127.0.0.1: unknown user' locked.err || fail "no log line of the unknown user"
grep -q "secret\|not-it\|second" locked.err && fail "the log tells a password: $(cat locked.err)"

# The station service marks BRE's channels closed.
curl -s -o station.xml "http://127.0.0.1:$locked_port/fdsnws/station/1/query?level=channel"
grep -q '<Channel code="HH1"[^>]*restrictedStatus="closed"' station.xml || fail "no closed channel in the station answer"
grep -q '<Channel code="HH1"[^>]*restrictedStatus="open"' station.xml || fail "no open channel in the station answer"

# seisplotjs reads the open station and nothing of the restricted one.
if [ -n "$clients" ] && [ -d "$clients/node_modules/seisplotjs" ]; then
  node "$here/clients/seisplotjs_open.mjs" "$clients" "http://127.0.0.1:$locked_port" >node.txt 2>&1 ||
    { fail "seisplotjs on the open station:"; cat node.txt; }
else
  echo "seisplotjs not installed: its check skipped"
fi

[ -z "$nginx_pid" ] || stop_process "$nginx_pid" QUIT
stop_server locked
stop_server open
finish
