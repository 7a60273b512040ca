#!/bin/sh
# The index kept between runs, as users meet it: vesk index builds it and
# says what it did; a server started again on it reads no recording; a
# vesk index killed while it writes leaves a whole index that the next run
# finishes; two servers share one index while a third process appends to a
# recording, and both serve the new minutes within seconds; files made and
# removed under a running server are noticed; answers of a long station
# are the bytes vesk convert --start --end writes; an index that cannot be
# kept, or cannot be trusted, is said in one line. Arguments: vesk.
set -u
vesk=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/cli_checks.sh"
. "$here/clients/serve_process.sh"

# Nothing of these tests goes into the user's own cache.
export XDG_CACHE_HOME="$work/cache"
t0=1766361600  # 2025-12-22 00:00:00 UTC

# A long station of hourly files at 1 Hz, and a short one beside it.
mkdir campaign
hours=48
h=0
while [ $h -lt $hours ]; do
  n=$(printf '%03d' $((h + 1)))
  "$vesk" synth --start $((t0 + 3600 * h)) --minutes 60 --rate 1 --channels 0x07 --seed $((h + 1)) \
    "campaign/alp.$n" >/dev/null || fail "synth alp.$n"
  h=$((h + 1))
done
"$vesk" synth --start $t0 --minutes 30 --rate 20 campaign/bra.001 >/dev/null || fail "synth bra.001"
files=$((hours + 1))
# Files written within a clock tick of being indexed are read again once;
# these are older than that.
sleep 2.2

# --- vesk index says what it did, and a second run reads nothing.
check 0 "the first vesk index" -- "$vesk" index --index idx.sqlite campaign
has out.txt "the first index" "idx.sqlite: $files files new, 0 changed, 0 unchanged, 0 gone"
has out.txt "the stations" "$files files of 2 stations indexed"
check 0 "vesk index again" -- "$vesk" index --index idx.sqlite campaign
has out.txt "nothing read again" "0 files new, 0 changed, $files unchanged, 0 gone; 0 blocks walked"

# --- A server started on the index reads no head: its read calls
# (/proc/PID/io; the index's pages and the system's own files among them)
# are far fewer than the blocks it serves, each of whose heads is a read.
blocks=$((hours * 60 + 30))
start_server first --index idx.sqlite campaign || { finish; exit; }
has first.out "the start says what the index did" "0 files new, 0 changed, $files unchanged, 0 gone; 0 blocks walked"
reads=$(awk '$1 == "syscr:" { print $2 }' "/proc/$first_pid/io")
[ -n "$reads" ] && [ "$reads" -lt $((blocks / 4)) ] ||
  fail "a restart on a current index made $reads read calls for $blocks blocks"

# --- Answers of the long station against vesk convert --start --end, at
# its start, in its middle (across a file's end) and at its end; and
# vesk convert planned from the index against the same without it.
for window in "2025-12-22T00:00:00 2025-12-22T00:10:00" \
              "2025-12-23T00:50:00.5 2025-12-23T01:20:00" \
              "2025-12-23T23:30:00 2025-12-24T00:00:00"; do
  set -- $window
  curl -s -o answer.mseed "http://127.0.0.1:$first_port/fdsnws/dataselect/1/query?sta=ALP&start=$1&end=$2"
  rm -f converted.mseed
  "$vesk" convert --start "$1" --end "$2" -o converted.mseed campaign/alp.* >/dev/null 2>&1 ||
    fail "convert $1 $2"
  if ! cmp -s answer.mseed converted.mseed; then
    fail "dataselect $1 to $2 differs from vesk convert --start --end"
  fi
  rm -f planned.mseed
  "$vesk" convert --index idx.sqlite --start "$1" --end "$2" -o planned.mseed campaign/alp.* >/dev/null 2>&1 ||
    fail "convert --index $1 $2"
  cmp -s planned.mseed converted.mseed || fail "vesk convert $1 to $2 planned from the index differs"
  [ -s answer.mseed ] || fail "dataselect $1 to $2 is empty"
done

# --- Two servers on one index while a third process appends five minutes
# to the last hour: both serve them within 10 s, and the index stays whole.
start_server second --index idx.sqlite campaign || { finish; exit; }
last=$(printf '%03d' $hours)
end=$((t0 + 3600 * hours))
"$vesk" synth --start $end --minutes 5 --rate 1 --channels 0x07 --seed 99 more.001 >/dev/null
cat more.001 >>"campaign/alp.$last"
# extent PORT: the end (Latest) of ALP's first stream in availability's text.
extent() {
  curl -s "http://127.0.0.1:$1/fdsnws/availability/1/extent?sta=ALP&cha=*1&format=text" |
    awk 'NR > 1 { print $8 }'
}
for name in first second; do
  eval "port=\$${name}_port"
  seen=""
  for _ in $(seq 100); do
    seen=$(extent "$port")
    case $seen in 2025-12-24T00:05:00*) break ;; esac
    sleep 0.1
  done
  case $seen in
    2025-12-24T00:05:00*) ;;
    *) fail "server $name: the appended minutes are not served within 10 s (extent ends $seen)" ;;
  esac
done
"$python" - idx.sqlite <<'EOF' || fail "the shared index is not whole"
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
assert db.execute("PRAGMA integrity_check").fetchone()[0] == "ok"
EOF

# --- A file made and one removed under a running server are noticed.
"$vesk" synth --start $t0 --minutes 10 campaign/cha.001 >/dev/null
rm campaign/bra.001
for _ in $(seq 100); do
  stations=$(curl -s "http://127.0.0.1:$first_port/fdsnws/station/1/query?format=text" | awk -F'|' 'NR > 1 { print $2 }' | tr '\n' ' ')
  [ "$stations" = "ALP CHA " ] && break
  sleep 0.1
done
[ "$stations" = "ALP CHA " ] || fail "after a file made and one removed, the stations are: $stations"
stop_server first
stop_server second

# --- vesk index killed while it writes, then run again: the index is
# whole and gives what an index made in one go gives.
mkdir many
"$python" - campaign/alp.001 many <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
for n in range(3000):
    open("%s/k%04d.%03d" % (sys.argv[2], n % 1000, n // 1000 + 1), "wb").write(data)
EOF
sleep 2.2
"$vesk" index -j 1 --index killed.sqlite many >/dev/null 2>&1 &
index_pid=$!
keep_child $index_pid
# Killed as soon as its first transaction is in the index.
"$python" - killed.sqlite <<'EOF'
import sqlite3, sys, time, os
for _ in range(3000):
    try:
        if os.path.exists(sys.argv[1]):
            db = sqlite3.connect("file:%s?mode=ro" % sys.argv[1], uri=True, timeout=5)
            if db.execute("SELECT count(*) FROM files").fetchone()[0] > 0:
                break
    except sqlite3.Error:
        pass
    time.sleep(0.002)
EOF
stop_process $index_pid KILL
check 0 "vesk index after a kill" -- "$vesk" index --index killed.sqlite many
unchanged=$(sed -n 's/.* new, 0 changed, \([0-9]*\) unchanged.*/\1/p' out.txt)
new=$(sed -n 's/.*: \([0-9]*\) files* new.*/\1/p' out.txt)
[ -n "$unchanged" ] && [ -n "$new" ] && [ $((unchanged + new)) -eq 3000 ] ||
  fail "the run after the kill did not finish the index: $(cat out.txt)"
[ "${new:-0}" -gt 0 ] || echo "note: vesk index ended before it was killed"
check 0 "an index in one go" -- "$vesk" index --index whole.sqlite many
check 0 "scan on the index finished after the kill" -- "$vesk" scan --json --index killed.sqlite many
mv out.txt after_kill.json
check 0 "scan on the index made in one go" -- "$vesk" scan --json --index whole.sqlite many
cmp -s out.txt after_kill.json || fail "the index finished after a kill differs from one made in one go"

# --- An index that cannot be trusted is made anew with one line saying
# why; where none can be kept, one line says so and the scan goes on.
"$python" - idx.sqlite <<'EOF'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("PRAGMA user_version = 0")
db.commit()
EOF
check 0 "vesk index of an index of another version" -- "$vesk" index --index idx.sqlite campaign
one_error_line "another version" "idx.sqlite: made anew: it is an index of version 0, this vesk keeps version 1"
check 0 "a scan where no index can be kept" -- env XDG_CACHE_HOME=/proc/self/no-such-folder "$vesk" scan campaign
one_error_line "no index" "the index is kept in memory only"
has out.txt "the scan goes on in memory" "ALP: $hours files"

finish
