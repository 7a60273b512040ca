# What bench/run and bench/wine_figures.sh share to time vesk serve;
# sourced by both (bash). Each script's own exit trap stops a server still
# running ("$serve_pid").

serve_pid=""

# serve_start NAME JOBS RECORDING PROGRAM...: PROGRAM serve --listen
# 127.0.0.1:0 -j JOBS RECORDING in the background, its output in NAME.out
# and NAME.err; sets serve_pid and serve_url (the dataselect query of the
# recording's station, XX.DAY). Stops the script when it does not say where
# it serves within 30 s.
serve_start() {
  local name=$1 jobs=$2 recording=$3 port="" t
  shift 3
  : >"$name.out"
  "$@" serve --listen 127.0.0.1:0 -j "$jobs" "$recording" >"$name.out" 2>"$name.err" </dev/null &
  serve_pid=$!
  for ((t = 0; t < 300; t++)); do
    port=$(sed -n 's|^serving http://127\.0\.0\.1:\([0-9]*\)/fdsnws/.*|\1|p' "$name.out")
    [ -n "$port" ] && break
    kill -0 "$serve_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "vesk serve ($name) did not start:" >&2; cat "$name.err" >&2; exit 1; }
  serve_url="http://127.0.0.1:$port/fdsnws/dataselect/1/query?net=XX&sta=DAY"
}

# serve_stop SIGNAL: stops the server and waits for it (TERM on Linux; INT,
# Ctrl-C, for a Windows program under Wine).
serve_stop() {
  kill "-$1" "$serve_pid"
  wait "$serve_pid" || echo "  (vesk serve exited $? on SIG$1!)"
  serve_pid=""
}

# fetch_ms URL FILE: curl's wall time in ms; stops the script unless the
# answer is a 200.
fetch_ms() {
  local start=$EPOCHREALTIME code
  code=$(curl -s -o "$2" -w '%{http_code}' "$1")
  local end=$EPOCHREALTIME
  [ "$code" = 200 ] || { echo "vesk serve answered $code to $1" >&2; exit 1; }
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f\n", (e - s) * 1000 }'
}
