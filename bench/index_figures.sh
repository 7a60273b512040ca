#!/usr/bin/env bash
# Figures of the index (vesk index, and vesk serve on an index), on three
# generated archives written once into DATA and kept between runs:
#   year      one station, 2025 in hourly files (8,760 files of 60 blocks,
#             1 Hz, 3 channels: an index pays per block, not per sample),
#             one folder per day
#   campaign  24 stations, 2 days of hourly files at 10 Hz, 3 channels
#   minutes   100 station folders of 1,000 one-minute files each (100,000
#             files of one block, 1 Hz, 3 channels)
# Every file's modification time is the end of its data, as a recorder
# leaves it. Everything page-cached; one client (curl); medians of ROUNDS
# rounds (default 7), with min-max:
#   late_vs_early    a 10-minute dataselect request of the year's first day
#                    over the same request on its last day (curl's
#                    time_total; 3 x ROUNDS of each, taken in turns)
#   restart_vs_walk  from starting vesk serve --index on the year, with a
#                    current index, until it prints where it serves, over
#                    find's walk of the same folders stating every file
#                    (both as whole processes)
#   index_vs_preads  scan_preads (every head of the year, one pread() at a
#                    time on one thread) over vesk index building a new
#                    index of the year (a fresh index file each round)
#   bulk_vs_get      one GET of a whole day of every stream of the campaign
#                    (sta=*) over one POST of the same day in hourly lines,
#                    one per station, channel and hour, as ObsPy's
#                    get_waveforms_bulk sends them (each hour to its last
#                    microsecond, so that both hold the same samples); both
#                    must answer 200. Each line is a segment of its own, so
#                    the POST's answer has more records (every hour ends in
#                    a short one); the sizes of the two are printed.
#   idle_cpu_pct     vesk serve on the 100,000 files, once it serves: its
#                    CPU time (user + system) over IDLE_SECONDS (60) with no
#                    request, in percent of one core
# The last line holds these as NAME=VALUE for scripts.
#
#   bench/index_figures.sh [BIN [DATA]]
#
# BIN holds vesk, scan_preads and index_archives (default build/native/bin),
# DATA the archives, their indexes and the run's scratch folder (default
# build/bench/index). Servers bind 127.0.0.1 on a free port; each is stopped
# by its own process id when the script ends, however it ends.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=$(realpath "${1:-$here/../build/native/bin}")
data=${2:-$here/../build/bench/index}
rounds=${ROUNDS:-7}
idle_seconds=${IDLE_SECONDS:-60}
for program in vesk scan_preads index_archives; do
  [ -x "$bin/$program" ] || { echo "index_figures: no $bin/$program (scripts/build native)" >&2; exit 2; }
done
vesk=$bin/vesk
mkdir -p "$data"
data=$(realpath "$data")
# Every index is named with --index; a default one would still land here,
# never in the user's cache.
export XDG_CACHE_HOME=$data/cache
mkdir -p "$XDG_CACHE_HOME"

work=$(mktemp -d "$data/run.XXXXXX")
serve_pid="" drain_pid="" sleep_pid=""
# stop_server: stops the server this script started (TERM, by its id) and
# waits for it and for the reader of its output.
stop_server() {
  if [ -n "$serve_pid" ]; then
    kill -TERM "$serve_pid" 2>/dev/null || true
    wait "$serve_pid" 2>/dev/null || true
    serve_pid=""
  fi
  if [ -n "$drain_pid" ]; then
    wait "$drain_pid" 2>/dev/null || true
    drain_pid=""
  fi
}
trap '[ -z "$sleep_pid" ] || kill "$sleep_pid" 2>/dev/null; stop_server; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

milliseconds() {  # runs a command, prints its wall time in ms
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>"$work/stderr.txt" </dev/null || { cat "$work/stderr.txt" >&2; return 1; }
  local end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f\n", (e - s) * 1000 }'
}
summary() {  # median min max of numbers
  tr ' ' '\n' <<<"$*" | grep . | sort -g | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%s %s %s\n", m, v[1], v[NR] }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
utc() { date -u -d "@$1" +%Y-%m-%dT%H:%M:%S; }

# archive NAME FILES ARGS...: DATA/NAME written by index_archives ARGS
# unless it is there already, complete (written to the end, by the same
# arguments, FILES files). A new archive drops the old one's index.
archive() {
  local name=$1 files=$2 done_file=$data/$1.done
  shift 2
  if [ -f "$done_file" ] && [ "$(cat "$done_file")" = "$* $files" ] &&
     [ "$(find "$data/$name" -type f | wc -l)" -eq "$files" ]; then
    return
  fi
  echo "writing the $name archive ($files files) ..." >&2
  rm -rf "${data:?}/$name" "$done_file" "$data/$name.sqlite"*
  "$bin/index_archives" "$1" "$data/$name" "${@:2}" >/dev/null
  echo "$* $files" >"$done_file"
}
year_start=1735689600      # 2025-01-01
campaign_start=1766361600  # 2025-12-22
campaign_stations=()
for s in $(seq -w 1 24); do campaign_stations+=("ST$s"); done
minute_stations=()
for s in $(seq -w 0 99); do minute_stations+=("M0$s"); done
archive year 8760 hours "$year_start" 365 1 YEAR
archive campaign 1152 hours "$campaign_start" 2 10 "${campaign_stations[@]}"
archive minutes 100000 minutes "$year_start" 1000 "${minute_stations[@]}"
for name in year campaign minutes; do
  find "$data/$name" -type f -exec cat {} + >/dev/null  # into the page cache
done

# start_server NAME INDEX PATH...: vesk serve --listen 127.0.0.1:0 --index
# INDEX PATH... in the background; sets serve_pid, base (its address) and
# start_ms, the time from its start until it printed where it serves.
# Stops the script when it does not say so within 300 s.
start_server() {
  local name=$1 index=$2 fifo=$work/$1.fifo line="" port="" start end fd rfd t
  shift 2
  rm -f "$fifo" && mkfifo "$fifo"
  exec {fd}<>"$fifo"
  start=$EPOCHREALTIME
  "$vesk" serve --listen 127.0.0.1:0 --index "$index" "$@" >"$fifo" 2>"$work/$name.err" </dev/null {fd}<&- &
  serve_pid=$!
  for ((t = 0; t < 300; t++)); do
    if read -r -t 1 -u "$fd" line; then
      end=$EPOCHREALTIME
      if [[ $line =~ ^serving\ http://127\.0\.0\.1:([0-9]+)/fdsnws/ ]]; then
        port=${BASH_REMATCH[1]}
        break
      fi
      echo "$line" >>"$work/$name.out"
    elif ! kill -0 "$serve_pid" 2>/dev/null; then
      break
    fi
  done
  [ -n "$port" ] || { exec {fd}<&-; echo "vesk serve ($name) did not start:" >&2; cat "$work/$name.err" >&2; exit 1; }
  # The rest of its output read on to its end (through a descriptor that
  # only reads, so that the server's exit ends it), so that the server
  # never waits on a full pipe.
  exec {rfd}<"$fifo" {fd}<&-
  cat <&"$rfd" >>"$work/$name.out" &
  drain_pid=$!
  exec {rfd}<&-
  base=http://127.0.0.1:$port
  start_ms=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", (e - s) * 1000 }')
}

# fetch URL FILE [CURL OPTIONS...]: prints "time_ms bytes" of one request;
# stops the script unless it answers 200.
fetch() {
  local url=$1 file=$2 out code seconds bytes
  shift 2
  out=$(curl -s --max-time 600 -o "$file" -w '%{http_code} %{time_total} %{size_download}' "$@" "$url") || true
  read -r code seconds bytes <<<"$out"
  [ "$code" = 200 ] || { echo "index_figures: $url answered ${code:-nothing}" >&2; exit 1; }
  awk -v s="$seconds" -v b="$bytes" 'BEGIN { printf "%.3f %d\n", s * 1000, b }'
}

cores=$(nproc)
year=$data/year
year_index=$data/year.sqlite

# ---- building the index of the year, against the heads' preads
"$bin/scan_preads" "$year" >/dev/null  # untimed
index_ms="" preads_ms=""
for ((r = 1; r <= rounds; r++)); do
  rm -f "$work"/fresh.sqlite*
  preads_ms+="$(milliseconds "$bin/scan_preads" "$year") "
  index_ms+="$(milliseconds "$vesk" index --index "$work/fresh.sqlite" "$year") "
done
rm -f "$work"/fresh.sqlite*
heads=$("$bin/scan_preads" "$year" | awk '{ print $3 }')

# ---- restarting the server on a current index, against a walk of the folders
"$vesk" index --index "$year_index" "$year" >/dev/null
current_ms="" restart_ms="" walk_ms=""
for ((r = 1; r <= rounds; r++)); do
  current_ms+="$(milliseconds "$vesk" index --index "$year_index" "$year") "
  walk_ms+="$(milliseconds find "$year" -type f -printf '%s %T@\n') "
  start_server year "$year_index" "$year"
  restart_ms+="$start_ms "
  stop_server
done

# ---- a 10-minute window on the year's first and last day
start_server year "$year_index" "$year"
window() {  # the dataselect query of 12:00 to 12:10 of day DAY (0-based) of the year
  local t=$((year_start + $1 * 86400 + 43200))
  echo "$base/fdsnws/dataselect/1/query?net=XX&sta=YEAR&start=$(utc "$t")&end=$(utc $((t + 600)))"
}
early_url=$(window 0) late_url=$(window 364)
fetch "$early_url" /dev/null >/dev/null && fetch "$late_url" /dev/null >/dev/null  # untimed
early_ms="" late_ms="" early_bytes=0 late_bytes=0
for ((r = 1; r <= 3 * rounds; r++)); do
  out=$(fetch "$early_url" /dev/null)
  read -r ms early_bytes <<<"$out"
  early_ms+="$ms "
  out=$(fetch "$late_url" /dev/null)
  read -r ms late_bytes <<<"$out"
  late_ms+="$ms "
done
stop_server

# ---- the campaign's day: one GET against one POST of hourly lines
campaign=$data/campaign
campaign_index=$data/campaign.sqlite
"$vesk" index --index "$campaign_index" "$campaign" >/dev/null
start_server campaign "$campaign_index" "$campaign"
day_start=$(utc "$campaign_start") day_end=$(utc $((campaign_start + 86399))).999999
get_url="$base/fdsnws/dataselect/1/query?net=XX&sta=*&start=$day_start&end=$day_end"
streams=$(curl -sf --max-time 60 "$base/fdsnws/station/1/query?net=XX&level=channel&format=text" |
  awk -F'|' 'NR > 1 { print $1, $2, ($3 == "" ? "--" : $3), $4 }' | sort -u)
stream_count=$(grep -c . <<<"$streams")
bulk=$work/bulk.txt
while read -r net sta loc cha; do
  for ((h = 0; h < 24; h++)); do
    echo "$net $sta $loc $cha $(utc $((campaign_start + h * 3600))) $(utc $((campaign_start + (h + 1) * 3600 - 1))).999999"
  done
done <<<"$streams" >"$bulk"
post_url=$base/fdsnws/dataselect/1/query
fetch "$get_url" /dev/null >/dev/null && fetch "$post_url" /dev/null --data-binary "@$bulk" >/dev/null  # untimed
get_ms="" post_ms="" get_bytes=0 post_bytes=0
for ((r = 1; r <= rounds; r++)); do
  out=$(fetch "$get_url" "$work/get.mseed")
  read -r ms get_bytes <<<"$out"
  get_ms+="$ms "
  out=$(fetch "$post_url" "$work/post.mseed" --data-binary "@$bulk")
  read -r ms post_bytes <<<"$out"
  post_ms+="$ms "
done
stop_server
if cmp -s "$work/get.mseed" "$work/post.mseed"; then
  same="the same bytes"
elif [ "$get_bytes" -eq "$post_bytes" ]; then
  same="the same size, different bytes"
else
  same="the POST's answer $((post_bytes - get_bytes)) bytes longer (its hours' last records)"
fi

# ---- the server idle on 100,000 files
minutes=$data/minutes
minutes_index=$data/minutes.sqlite
"$vesk" index --index "$minutes_index" "$minutes" >/dev/null
minutes_walk_ms=$(milliseconds find "$minutes" -type f -printf '%s %T@\n')
start_server minutes "$minutes_index" "$minutes"
minutes_start_ms=$start_ms
cpu_ticks() { sed 's/.*) //' "/proc/$serve_pid/stat" | awk '{ print $12 + $13 }'; }
ticks0=$(cpu_ticks) idle0=$EPOCHREALTIME
sleep "$idle_seconds" &  # waited for in the background, so that a signal ends the wait at once
sleep_pid=$!
wait "$sleep_pid"
sleep_pid=""
ticks1=$(cpu_ticks) idle1=$EPOCHREALTIME
threads=$(awk '$1 == "Threads:" { print $2 }' "/proc/$serve_pid/status")
stop_server
idle_cpu_pct=$(awk -v a="$ticks0" -v b="$ticks1" -v s="$idle0" -v e="$idle1" -v hz="$(getconf CLK_TCK)" \
  'BEGIN { printf "%.2f", (b - a) / hz / (e - s) * 100 }')
idle_cpu_s=$(awk -v a="$ticks0" -v b="$ticks1" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", (b - a) / hz }')

# ---- the figures
read -r index_m index_lo index_hi <<<"$(summary "$index_ms")"
read -r preads_m preads_lo preads_hi <<<"$(summary "$preads_ms")"
read -r current_m current_lo current_hi <<<"$(summary "$current_ms")"
read -r restart_m restart_lo restart_hi <<<"$(summary "$restart_ms")"
read -r walk_m walk_lo walk_hi <<<"$(summary "$walk_ms")"
read -r early_m early_lo early_hi <<<"$(summary "$early_ms")"
read -r late_m late_lo late_hi <<<"$(summary "$late_ms")"
read -r get_m get_lo get_hi <<<"$(summary "$get_ms")"
read -r post_m post_lo post_hi <<<"$(summary "$post_ms")"
row() { printf '  %-44s %9.1f  (%.1f-%.1f)\n' "$@"; }

printf 'index: the year of one station (8,760 hourly files, %d heads), %d cores (nproc), %d rounds; times in ms, median (min-max)\n' \
  "$heads" "$cores" "$rounds"
row "vesk index, a new index" "$index_m" "$index_lo" "$index_hi"
row "single-thread preads of every head" "$preads_m" "$preads_lo" "$preads_hi"
row "vesk index, the index current" "$current_m" "$current_lo" "$current_hi"
row "vesk serve --index, start until it serves" "$restart_m" "$restart_lo" "$restart_hi"
row "find, stating every file" "$walk_m" "$walk_lo" "$walk_hi"
printf '  the same on the 100,000 one-minute files: serve %.1f ms, find %.1f ms\n' "$minutes_start_ms" "$minutes_walk_ms"
printf 'dataselect of 10 minutes of 3 channels (%d bytes), curl time_total, %d requests each; ms\n' "$early_bytes" $((3 * rounds))
printf '  %-44s %9.2f  (%.2f-%.2f)\n' "2025-01-01 12:00 to 12:10" "$early_m" "$early_lo" "$early_hi" \
  "2025-12-31 12:00 to 12:10" "$late_m" "$late_lo" "$late_hi"
[ "$early_bytes" -eq "$late_bytes" ] || echo "  (the two answers differ in size: $early_bytes and $late_bytes bytes)"
printf 'a day of the campaign (%d streams of 24 stations, 10 Hz): %d MB, curl time_total; ms\n' \
  "$stream_count" $((get_bytes / 1000000))
row "GET sta=*" "$get_m" "$get_lo" "$get_hi"
row "POST of $(wc -l <"$bulk") hourly lines" "$post_m" "$post_lo" "$post_hi"
printf '  the two answers: %d and %d bytes, %s\n' "$get_bytes" "$post_bytes" "$same"
printf 'vesk serve idle on 100,000 files (%d threads): %s s of CPU in %d s\n' "$threads" "$idle_cpu_s" "$idle_seconds"
echo "late_vs_early=$(ratio "$early_m" "$late_m") restart_vs_walk=$(ratio "$restart_m" "$walk_m")" \
  "index_vs_preads=$(ratio "$preads_m" "$index_m") bulk_vs_get=$(ratio "$get_m" "$post_m") idle_cpu_pct=$idle_cpu_pct"
