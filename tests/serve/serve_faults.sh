#!/bin/sh
# vesk serve under load and faults, each bounded in count and time, against
# one server on a free loopback port: 64 clients at once for 30 s on
# windows whose answers are known; clients that go away mid-answer (the
# others are still served, the server's threads and memory come back);
# 200 clients that send their request one byte a second while others are
# served; requests over the header, line and body limits; a recording
# appended to and one cut while they are served; SIGTERM mid-answer.
# Arguments: vesk.
set -u
vesk=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/cli_checks.sh"
. "$here/clients/serve_process.sh"

# 2025-12-22T00:00:00Z. LOAD: 30 minutes at 100 Hz; BIG: 30 minutes at
# 1000 Hz, answers of about 12 MB, more than a slow client's socket buffers
# hold; GROW: 5 minutes, to which 2 more are appended; CUT: 10 minutes, cut
# to 4.5; HUGE: 8 channels of BIG, 31 MB, more than a socket's buffers
# hold even when they have grown.
start=1766361600
mkdir campaign
check 0 "synth load.001" -- "$vesk" synth --minutes 30 --start $start --seed 1 campaign/load.001
check 0 "synth big.001" -- "$vesk" synth --rate 1000 --minutes 30 --start $start --seed 2 campaign/big.001
check 0 "synth grow.001" -- "$vesk" synth --minutes 5 --start $start --seed 3 campaign/grow.001
check 0 "synth of grow's 7 minutes" -- "$vesk" synth --minutes 7 --start $start --seed 3 grown.001
check 0 "synth cut.001" -- "$vesk" synth --minutes 10 --start $start --seed 4 campaign/cut.001
check 0 "synth huge.001" -- "$vesk" synth --rate 1000 --channels 0xFF --minutes 30 --start $start --seed 5 \
  campaign/huge.001
cmp -s -n "$(stat -c %s campaign/grow.001)" campaign/grow.001 grown.001 ||
  fail "the 7 minutes of grow do not begin with its 5"

if ! start_server server campaign; then
  finish
  exit
fi
pid=$server_pid
base=http://127.0.0.1:$server_port
dataselect=$base/fdsnws/dataselect/1/query

# fetch NAME QUERY: a dataselect GET into NAME.mseed; prints "CURL_EXIT STATUS".
fetch() {
  code=$(curl -s -o "$1.mseed" -w '%{http_code}' --max-time 30 "$dataselect?$2")
  echo "$? $code"
}

# --- 64 clients at once for 30 s -------------------------------------------
# Sixteen windows (station, streams, start and length drawn from a fixed
# seed; starts between two samples), each answer fetched once alone first.
# Those of all three streams are also the bytes of vesk convert.
awk 'BEGIN {
  srand(7)
  split("HH1 HH2 HH3 HH? HH1,HH3 *", streams, " ")
  for (w = 0; w < 16; w++) {
    s = int(rand() * 1500); n = 5 + int(rand() * 295); c = streams[1 + w % 6]
    printf "%d %s %d.005 %d\n", w, c, 1766361600 + s, 1766361600 + s + n
  }
}' >windows.txt
utc() { date -u -d "@$1" +%Y-%m-%dT%H:%M:%S.%N | cut -c1-26; }
while read -r w streams from to; do
  query="net=XX&sta=LOAD&cha=$streams&start=$(utc "$from")&end=$(utc "$to")"
  eval "query_$w=\$query"
  set -- $(fetch "window_$w" "$query")
  [ "$1 $2" = "0 200" ] || fail "window $w alone: curl exit $1, status $2"
  case $streams in
    HH\? | \*)
      check 0 "convert of window $w" -- "$vesk" convert --start "$(utc "$from")" --end "$(utc "$to")" \
        -o "convert_$w.mseed" campaign/load.001
      cmp -s "window_$w.mseed" "convert_$w.mseed" || fail "window $w: not the bytes of vesk convert" ;;
  esac
done <windows.txt

load_client() {  # N: fetches windows in turn until the deadline; writes load_N.count
  ok=0 bad=0 i=0
  while [ "$(date +%s)" -lt "$deadline" ]; do
    w=$(( ($1 * 7 + i * 5) % 16 ))
    eval "query=\$query_$w"
    set -- "$1" $(fetch "load_$1" "$query")
    if [ "$2 $3" = "0 200" ] && cmp -s "load_$1.mseed" "window_$w.mseed"; then
      ok=$((ok + 1))
    else
      bad=$((bad + 1))
      echo "client $1, window $w: curl exit $2, status $3, $(stat -c %s "load_$1.mseed" 2>/dev/null) bytes" >>load_bad.txt
    fi
    i=$((i + 1))
  done
  echo "$ok $bad" >"load_$1.count"
}
deadline=$(($(date +%s) + 30))
load_pids=""
for n in $(seq 1 64); do
  load_client "$n" &
  keep_child $!
  load_pids="$load_pids $!"
done
for p in $load_pids; do reap_child "$p"; done
cat load_*.count | awk '{ ok += $1; bad += $2; if ($1 == 0) idle++ }
  END { printf "%d %d %d\n", ok, bad, idle + 0 }' >load_total.txt
read -r load_ok load_bad load_idle <load_total.txt
echo "load: $load_ok answers right, $load_bad wrong or refused, $load_idle clients with none right"
[ "$load_bad" -eq 0 ] || { fail "under load, $load_bad answers were wrong or refused:"; head -n 20 load_bad.txt; }
[ "$load_idle" -eq 0 ] || fail "under load, $load_idle clients got no right answer"
[ "$(ls load_*.count | wc -l)" -eq 64 ] || fail "not every load client finished"
running_child "$pid" || fail "the server died under load"

# --- clients that go away mid-answer ---------------------------------------
# Each reads BIG's 12 MB slowly and leaves after a second; meanwhile one
# client fetches a whole answer. Six rounds: after each, the server's
# threads must come back to what they were, and its memory must not grow
# from round to round. A round's resident size also holds what the heap
# has not yet given back (under Wine it swings by 30 MB from round to
# round), so the least of the last three rounds is set against the least
# of the first three: memory kept by every round of leaving clients moves
# the least as much as the rest, swings do not.
big_query="net=XX&sta=BIG&start=2025-12-22T00:00:00&end=2025-12-22T00:30:00"
check 0 "convert of BIG" -- "$vesk" convert -o big_whole.mseed campaign/big.001
set -- $(fetch big_alone "$big_query")
[ "$1 $2" = "0 200" ] && cmp -s big_alone.mseed big_whole.mseed || fail "BIG alone: curl exit $1, status $2, or other bytes"
threads_before=$(status_field "$pid" Threads)
# settled THREADS: waits at most 10 s for the server to be back to THREADS threads.
settled() {
  t=0
  while [ "$(status_field "$pid" Threads)" -gt "$1" ] && [ $t -lt 100 ]; do sleep 0.1; t=$((t + 1)); done
  [ "$(status_field "$pid" Threads)" -le "$1" ]
}
for round in 1 2 3 4 5 6; do
  leaver_pids=""
  for n in $(seq 1 12); do
    curl -s -o /dev/null --limit-rate 200k --max-time 1 "$dataselect?$big_query" &
    keep_child $!
    leaver_pids="$leaver_pids $!"
  done
  set -- $(fetch "served_$round" "$query_3")
  [ "$1 $2" = "0 200" ] && cmp -s "served_$round.mseed" window_3.mseed ||
    fail "round $round: a client beside those leaving got curl exit $1, status $2, or other bytes"
  for p in $leaver_pids; do
    reap_child "$p"
    status=$?
    [ $status -eq 28 ] || fail "round $round: a leaving client ended with curl exit $status, not its time-out (28)"
  done
  settled "$threads_before" ||
    fail "round $round: the server kept $(status_field "$pid" Threads) threads after the clients left, $threads_before before"
  eval "rss_$round=$(status_field "$pid" VmRSS)"
done
echo "memory after each round of leaving clients: $rss_1 $rss_2 $rss_3 $rss_4 $rss_5 $rss_6 kB"
least() { printf '%s\n' "$@" | sort -n | head -n 1; }
rss_early=$(least "$rss_1" "$rss_2" "$rss_3")
rss_late=$(least "$rss_4" "$rss_5" "$rss_6")
[ $((rss_late - rss_early)) -lt 16384 ] ||
  fail "the server's memory grew from $rss_early to $rss_late kB (least of three rounds) in rounds of leaving clients"
running_child "$pid" || fail "the server died when clients left"

# --- 200 clients sending their request one byte a second --------------------
# For 14 s, longer than the 10 s the server gives a request; meanwhile
# other clients are served, and requests over the limits are refused.
"$python" "$raw_clients" drip "$server_port" 200 14 "/fdsnws/dataselect/1/query?$query_1" >drip.txt 2>&1 &
drip_pid=$!
keep_child "$drip_pid"
sleep 2
for n in 1 2 3 4 5 6 7 8; do
  set -- $(fetch "beside_drip_$n" "$query_5")
  [ "$1 $2" = "0 200" ] && cmp -s "beside_drip_$n.mseed" window_5.mseed ||
    fail "beside the slow clients, request $n got curl exit $1, status $2, or other bytes"
done
"$python" "$raw_clients" headers "$server_port" >headers.txt 2>&1 || { fail "requests over the limits:"; cat headers.txt; }
has headers.txt "the probes' closing count" " 0 failed"
reap_child "$drip_pid"
echo "slow clients: $(cat drip.txt)"
has drip.txt "all slow clients connected" "opened 200 refused 0"
has drip.txt "every slow client closed by the server" "still_open 0"
running_child "$pid" || fail "the server died under slow clients or oversized requests"
curl -s -o /dev/null -w '%{http_code}\n' "$base/fdsnws/dataselect/1/version" >after_probes.txt
has after_probes.txt "a request after the probes" "200"

# --- a recording appended to and one cut while they are served --------------
# Clients fetch GROW's first 5 minutes and all of CUT in turn while GROW
# gets its 2 more minutes in pieces (a block at times half written) and CUT
# is cut in the middle of a block.
grow_query="net=XX&sta=GROW&start=2025-12-22T00:00:00&end=2025-12-22T00:04:59.99"
cut_query="net=XX&sta=CUT&start=2025-12-22T00:00:00&end=2025-12-22T00:10:00"
set -- $(fetch grow_before "$grow_query")
[ "$1 $2" = "0 200" ] || fail "GROW before: curl exit $1, status $2"
set -- $(fetch cut_before "$cut_query")
[ "$1 $2" = "0 200" ] || fail "CUT before: curl exit $1, status $2"
changing_client() {  # N: until the deadline; each answer in changing_N_I.mseed, its curl exit and status in .txt
  i=0
  while [ "$(date +%s)" -lt "$deadline" ]; do
    fetch "changing_$1_g$i" "$grow_query" >"changing_$1_g$i.txt"
    fetch "changing_$1_c$i" "$cut_query" >"changing_$1_c$i.txt"
    i=$((i + 1))
  done
}
deadline=$(($(date +%s) + 12))
changing_pids=""
for n in 1 2 3 4; do
  changing_client "$n" &
  keep_child $!
  changing_pids="$changing_pids $!"
done
block=54080
size=$(stat -c %s campaign/grow.001)
for piece in 1 2 3 4; do
  # Half a block at a time.
  tail -c +$((size + 1)) grown.001 | head -c $((block / 2)) >>campaign/grow.001
  size=$((size + block / 2))
  [ $piece -eq 2 ] && truncate -s $((4 * block + block / 2)) campaign/cut.001
  sleep 0.5
done
cmp -s campaign/grow.001 grown.001 || fail "GROW was not appended to as meant"
# The appended minutes must be served within 10 s of the last piece.
grown_query="net=XX&sta=GROW&start=2025-12-22T00:05:00&end=2025-12-22T00:06:59.99"
check 0 "convert of GROW's new minutes" -- "$vesk" convert --start 2025-12-22T00:05:00 --end 2025-12-22T00:06:59.99 \
  --station GROW -o grown_reference.mseed grown.001
t=0
while [ $t -lt 20 ]; do
  set -- $(fetch grown "$grown_query")
  [ "$1 $2" = "0 200" ] && cmp -s grown.mseed grown_reference.mseed && break
  sleep 0.5
  t=$((t + 1))
done
[ $t -lt 20 ] || fail "GROW's appended minutes were not served as vesk convert writes them within 10 s: curl exit $1, status $2"
for p in $changing_pids; do reap_child "$p"; done
# By now the server has seen the cut too: CUT is served as vesk convert
# converts what is left of it (its whole blocks; it says the last is cut).
set -- $(fetch cut_after "$cut_query")
[ "$1 $2" = "0 200" ] || fail "CUT after: curl exit $1, status $2"
check 1 "convert of CUT as cut" -- "$vesk" convert -o cut_reference.mseed campaign/cut.001
cmp -s cut_after.mseed cut_reference.mseed || fail "CUT after the cut: not the bytes of vesk convert"
# Each answer is a right one, or one cut short after whole records (curl
# 18; records of 4096 bytes): never a torn record, never a wrong count.
answers=0 cut_short=0
for f in changing_*.txt; do
  name=${f%.txt}
  read -r exit_code status <"$f"
  bytes=$(stat -c %s "$name.mseed" 2>/dev/null || echo 0)
  case $name in *_g*) before=grow_before.mseed after=grow_before.mseed ;; *) before=cut_before.mseed after=cut_after.mseed ;; esac
  answers=$((answers + 1))
  if [ "$exit_code $status" = "0 200" ]; then
    # An answer that read CUT while it was being cut holds the whole blocks
    # read before the cut: whole records, fewer than before.
    cmp -s "$name.mseed" "$before" || cmp -s "$name.mseed" "$after" ||
      { case $name in *_c*) [ $((bytes % 4096)) -eq 0 ] && [ "$bytes" -lt "$(stat -c %s "$before")" ] ;; *) false ;; esac; } ||
      fail "$name: a whole answer that is neither the recording before nor after the change ($bytes bytes)"
  elif [ "$exit_code" = 18 ] && [ "$status" = 200 ]; then
    cut_short=$((cut_short + 1))
    [ $((bytes % 4096)) -eq 0 ] || fail "$name: cut short inside a record ($bytes bytes)"
    cmp -s -n "$bytes" "$name.mseed" "$before" ||
      fail "$name: cut short, but its records are not those of the recording"
  elif [ "$status" != 204 ] || [ "$exit_code" != 0 ]; then
    fail "$name: curl exit $exit_code, status $status"
  fi
done
echo "answers while the recordings changed: $answers, $cut_short of them cut short"
[ "$answers" -ge 8 ] || fail "only $answers answers while the recordings changed"
running_child "$pid" || fail "the server died while the recordings changed"

# --- SIGTERM mid-answer -----------------------------------------------------
# Three slow clients of HUGE (curl behind a pipe read at 128 kB/s); once
# each holds half a megabyte, SIGTERM: the server exits 0 within 5 s, and
# each client, reading fast from the stop on, gets whole records of the
# right answer, cut short (curl 18). (A client that reads no faster than
# before could not take even the chunk in flight within the grace, and
# would get its answer cut inside a record: still cut short, as curl says.)
huge_query="net=XX&sta=HUGE&start=2025-12-22T00:00:00&end=2025-12-22T00:30:00"
check 0 "convert of HUGE" -- "$vesk" convert -o huge_whole.mseed campaign/huge.001
readers=""
for n in 1 2 3; do
  { curl -s --max-time 40 "$dataselect?$huge_query"; echo $? >"sigterm_curl_$n.txt"; } |
    "$python" "$raw_clients" slow-copy 131072 sigterm.flag "sigterm_$n.mseed" &
  keep_child $!
  readers="$readers $!"
done
t=0
for n in 1 2 3; do
  while [ "$(stat -c %s "sigterm_$n.mseed" 2>/dev/null || echo 0)" -lt 500000 ] && [ $t -lt 100 ]; do
    sleep 0.1
    t=$((t + 1))
  done
done
# The clients read fast from the stop on, so that the chunk each has in
# flight can reach it within the grace.
touch sigterm.flag
stop_server server
for p in $readers; do reap_child "$p"; done
echo "SIGTERM mid-answer: the server stopped within $stopped_tenths tenths of a second; the clients got" \
  "$(stat -c %s sigterm_1.mseed sigterm_2.mseed sigterm_3.mseed | tr '\n' ' ')bytes"
for n in 1 2 3; do
  status=$(cat "sigterm_curl_$n.txt")
  [ "$status" = 18 ] || fail "SIGTERM mid-answer: client $n's curl exit $status, expected 18"
  bytes=$(stat -c %s "sigterm_$n.mseed")
  [ $((bytes % 4096)) -eq 0 ] && [ "$bytes" -lt "$(stat -c %s huge_whole.mseed)" ] ||
    fail "SIGTERM mid-answer: client $n got $bytes bytes, not whole records short of the whole"
  cmp -s -n "$bytes" "sigterm_$n.mseed" huge_whole.mseed ||
    fail "SIGTERM mid-answer: the records client $n got are not the answer's"
done
has server.out "the server's last line" "vesk serve: stopped"
finish
