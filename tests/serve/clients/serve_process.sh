# What the tests of a running vesk serve share, sourced after
# ../../support/cli_checks.sh with $vesk (the program) and $here (the
# folder of tests/serve) set: servers started on free loopback ports and
# stopped at the end of the script whatever happens, free ports for other
# programs, what /proc says of a process, the counts of recordings and SAC
# files.

# The processes this shell started and may still have to stop: the servers
# in started_pids, everything else (clients, nginx) in other_pids, each
# with its start time (clock ticks after boot, /proc/PID/stat's field 22)
# in sp_start_PID. A PID is signalled only while its process is still this
# shell's child of that start time: once the shell has reaped a child (a
# foreground command's wait reaps any child that ended), its PID may be
# another process's, of this user too. Clients are reaped by reap_child as
# they end, and leave the lists.
started_pids=""
other_pids=""

# child_stat PID: cs_state, cs_ppid and cs_start of PID's process from
# /proc/PID/stat; answers 1 when there is none. Read by the shell itself:
# a command would be a child to wait for, and that wait may reap PID.
child_stat() {
  cs_state="" cs_ppid="" cs_start=""
  { read -r cs_line <"/proc/$1/stat"; } 2>/dev/null || return 1
  # The fields after the name, which is in parentheses and may hold both.
  set -- ${cs_line##*) }
  [ $# -ge 20 ] || return 1
  cs_state=$1 cs_ppid=$2 cs_start=${20}
}

# own_child PID: PID is still the child this shell started under it (a
# zombie too: it has ended but keeps its PID until waited for); sets
# cs_state. No command runs between this check and a kill that follows
# it, so the shell cannot have reaped the child in between.
own_child() {
  eval "oc_start=\${sp_start_$1:-}"
  [ -n "$oc_start" ] && child_stat "$1" && [ "$cs_ppid" = "$$" ] && [ "$cs_start" = "$oc_start" ]
}

# running_child PID: an own child that has not ended.
running_child() { own_child "$1" && [ "$cs_state" != Z ]; }

# keep_child PID...: children just started in the background (PID from $!),
# to be stopped at exit unless reaped before.
keep_child() {
  for kc_pid in "$@"; do
    child_stat "$kc_pid" && [ "$cs_ppid" = "$$" ] || continue
    eval "sp_start_$kc_pid=\$cs_start"
    other_pids="$other_pids $kc_pid"
  done
}

# forget_child PID: PID has been waited for; it leaves the lists.
forget_child() {
  fc_left="" fc_servers=""
  for fc_pid in $other_pids; do [ "$fc_pid" = "$1" ] || fc_left="$fc_left $fc_pid"; done
  for fc_pid in $started_pids; do [ "$fc_pid" = "$1" ] || fc_servers="$fc_servers $fc_pid"; done
  other_pids=$fc_left started_pids=$fc_servers
  unset "sp_start_$1"
}

# reap_child PID: waits for a child of keep_child to end; answers its exit
# status.
reap_child() {
  wait "$1"
  rc_status=$?
  forget_child "$1"
  return $rc_status
}

# start_server NAME ARGS...: vesk serve --listen 127.0.0.1:0 ARGS in the
# background, its output in NAME.out and NAME.err; sets NAME_pid and
# NAME_port once it says it serves. Answers 1 (NAME_port empty) when it
# does not within 30 s.
start_server() {
  sp_name=$1
  shift
  "$vesk" serve --listen 127.0.0.1:0 "$@" >"$sp_name.out" 2>"$sp_name.err" &
  sp_pid=$!
  child_stat "$sp_pid" && eval "sp_start_$sp_pid=\$cs_start"
  started_pids="$started_pids $sp_pid"
  sp_port=""
  sp_tries=0
  while [ $sp_tries -lt 300 ]; do
    sp_port=$(sed -n 's|^serving http://127\.0\.0\.1:\([0-9][0-9]*\)/fdsnws/.*|\1|p' "$sp_name.out")
    [ -n "$sp_port" ] && break
    running_child "$sp_pid" || break
    sleep 0.1
    sp_tries=$((sp_tries + 1))
  done
  eval "${sp_name}_pid=$sp_pid ${sp_name}_port=$sp_port"
  if [ -z "$sp_port" ]; then
    fail "vesk serve ($sp_name) did not say where it serves:"
    cat "$sp_name.out" "$sp_name.err"
    return 1
  fi
}

# stop_process PID SIGNAL: sends SIGNAL to a child of start_server or
# keep_child, waits at most 10 s, then kills; sets stopped_status (the exit
# status, or "killed") and stopped_tenths (tenths of a second it took). A
# child that has ended already is only waited for.
stop_process() {
  stopped_tenths=0
  if running_child "$1"; then
    kill "-$2" "$1" 2>/dev/null
    while running_child "$1" && [ $stopped_tenths -lt 100 ]; do
      sleep 0.1
      stopped_tenths=$((stopped_tenths + 1))
    done
  fi
  if running_child "$1"; then
    kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    stopped_status=killed
  else
    wait "$1" 2>/dev/null
    stopped_status=$?
  fi
  forget_child "$1"
}

# stop_server NAME: SIGTERM (or VESK_STOP_SIGNAL: INT, Ctrl-C, for the
# Windows vesk under Wine) to the server NAME; fails the test unless it
# exits 0 within 5 s.
stop_server() {
  eval "sp_pid=\${${1}_pid:-}"
  [ -n "$sp_pid" ] || return 0
  stop_process "$sp_pid" "${VESK_STOP_SIGNAL:-TERM}"
  [ "$stopped_status" = 0 ] || fail "vesk serve ($1) on SIG${VESK_STOP_SIGNAL:-TERM}: exit $stopped_status, expected 0"
  [ "$stopped_tenths" -le 50 ] || fail "vesk serve ($1) took over 5 s to stop"
  eval "${1}_pid="
}

# Every process the script started in the background and left running:
# the servers, then the rest.
stop_all() {
  for sa_pid in $started_pids $other_pids; do
    running_child "$sa_pid" && stop_process "$sa_pid" TERM
  done
  return 0
}
trap 'stop_all; rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM

# Debian's Python runs the socket-level clients (raw_clients.py, beside
# this file), any other Python 3 when it is missing.
python=$(command -v /usr/bin/python3 || command -v python3)
raw_clients=$here/clients/raw_clients.py

# A loopback port free now, for programs that cannot pick their own.
free_port() {
  "$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# start_nginx WRITE_CONF SCHEME [CURL OPTIONS]: Debian's nginx in the
# foreground as this shell's child, everything it writes in nginx/, with
# the configuration the function WRITE_CONF writes to nginx/nginx.conf for
# the loopback port in nginx_port. A port free now may be taken before
# nginx binds it, so up to three tries, each waiting up to 10 s for
# SCHEME://127.0.0.1:PORT/fdsnws/dataselect/1/version to answer curl with
# the options. Sets nginx_pid; when nginx did not start, says so with its
# log and answers 1 (nginx_pid empty). (Debian puts nginx in /usr/sbin,
# which a user's PATH may lack.)
start_nginx() {
  sn_write=$1 sn_scheme=$2
  shift 2
  sn_nginx=$(command -v nginx || echo /usr/sbin/nginx)
  mkdir -p nginx/temp
  nginx_pid=""
  for sn_attempt in 1 2 3; do
    nginx_port=$(free_port)
    "$sn_write"
    "$sn_nginx" -e "$work/nginx/error.log" -p "$work/nginx" -c "$work/nginx/nginx.conf" >nginx/stdout.txt 2>&1 &
    nginx_pid=$!
    keep_child "$nginx_pid"
    sn_t=0
    while [ $sn_t -lt 100 ] && running_child "$nginx_pid" &&
          ! curl -s -o /dev/null "$@" "$sn_scheme://127.0.0.1:$nginx_port/fdsnws/dataselect/1/version"; do
      sleep 0.1
      sn_t=$((sn_t + 1))
    done
    running_child "$nginx_pid" && return 0
    reap_child "$nginx_pid"
    nginx_pid=""
  done
  fail "nginx did not start:"
  cat nginx/error.log nginx/stdout.txt
  return 1
}

# status_field PID FIELD: a number of /proc/PID/status (VmRSS in kB,
# Threads).
status_field() { awk -v f="$2:" '$1 == f { print $2 }' "/proc/$1/status" 2>/dev/null; }

# counts FILE CHANNEL CHANNELS SAMPLES: channel CHANNEL (1-based) of a
# recording of CHANNELS channels and SAMPLES samples a block, as counts,
# one a line.
counts() {
  od -An -v -tu1 -w1 "$1" | awk -v want="$2" -v channels="$3" -v samples="$4" '
    { b[n++] = $1 }
    END {
      at = 0
      while (at + 80 <= n) {
        at += 80
        for (f = 0; f < samples && at + 3 * channels <= n; f++)
          for (c = 1; c <= channels; c++) {
            v = b[at] + 256 * b[at + 1] + 65536 * b[at + 2]
            if (v >= 8388608) v -= 16777216
            if (c == want) print v
            at += 3
          }
      }
    }'
}

# The samples of an alphanumeric SAC file, one a line.
sac_values() { awk 'NR > 30 { for (i = 1; i <= NF; i++) printf "%d\n", $i }' "$1"; }
