# What the tests of a running vesk serve share, sourced after
# ../../support/cli_checks.sh with $vesk (the program) and $here (the
# folder of tests/serve) set: servers started on free loopback ports and
# stopped at the end of the script whatever happens, free ports for other
# programs, what /proc says of a process, the counts of recordings and SAC
# files.

started_pids=""

# start_server NAME ARGS...: vesk serve --listen 127.0.0.1:0 ARGS in the
# background, its output in NAME.out and NAME.err; sets NAME_pid and
# NAME_port once it says it serves. Answers 1 (NAME_port empty) when it
# does not within 30 s.
start_server() {
  sp_name=$1
  shift
  "$vesk" serve --listen 127.0.0.1:0 "$@" >"$sp_name.out" 2>"$sp_name.err" &
  sp_pid=$!
  started_pids="$started_pids $sp_pid"
  sp_port=""
  sp_tries=0
  while [ $sp_tries -lt 300 ]; do
    sp_port=$(sed -n 's|^serving http://127\.0\.0\.1:\([0-9][0-9]*\)/fdsnws/.*|\1|p' "$sp_name.out")
    [ -n "$sp_port" ] && break
    kill -0 "$sp_pid" 2>/dev/null || break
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

# stop_process PID SIGNAL: sends SIGNAL, waits at most 10 s, then kills;
# sets stopped_status (the exit status, or "killed") and stopped_tenths
# (tenths of a second it took).
stop_process() {
  kill "-$2" "$1" 2>/dev/null
  stopped_tenths=0
  while kill -0 "$1" 2>/dev/null && [ $stopped_tenths -lt 100 ]; do
    # A zombie has exited: wait collects it.
    [ "$(awk '/^State:/ { print $2 }' "/proc/$1/status" 2>/dev/null)" = Z ] && break
    sleep 0.1
    stopped_tenths=$((stopped_tenths + 1))
  done
  if kill -0 "$1" 2>/dev/null && [ "$(awk '/^State:/ { print $2 }' "/proc/$1/status" 2>/dev/null)" != Z ]; then
    kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    stopped_status=killed
  else
    wait "$1" 2>/dev/null
    stopped_status=$?
  fi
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

# Every process the script started in the background and left running.
stop_all() {
  for sp_pid in $started_pids $other_pids; do
    kill -0 "$sp_pid" 2>/dev/null && stop_process "$sp_pid" TERM
  done
  return 0
}
other_pids=""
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
