#!/usr/bin/env bash
# Figures of the page's interface on a running vesk serve:
#   envelope_vs_read  the read limit's time for the whole recording over the
#                     time of one envelope request over the whole of it, at
#                     COLUMNS columns (1600), every channel of the station
#   view_bytes_kb     the bytes the browser gets to draw that station view:
#                     the envelope answer the station view asks for (its
#                     assets aside)
#
#   bench/page_figures.sh BASE_URL NET.STA READ_LIMIT_MS
#
# BASE_URL is the server's (http://127.0.0.1:8080), NET.STA a station of
# the bench's recording (bench/run serves build/bench/data/day.001, whose
# station is XX.DAY), READ_LIMIT_MS the read limit's median time for that
# recording (bench/run prints it: build/native/bin/read_limit). ROUNDS
# (default 7) requests are timed after one untimed; the median counts.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: bench/page_figures.sh BASE_URL NET.STA READ_LIMIT_MS" >&2
  exit 2
fi
base=${1%/}
network=${2%%.*}
station=${2#*.}
read_ms=$3
rounds=${ROUNDS:-7}
columns=${COLUMNS:-1600}
[ "$network" != "$2" ] || { echo "page_figures: give the station as NET.STA" >&2; exit 2; }

# The station's streams and span, as the page learns them.
stations=$(curl -sf "$base/vesk/1/stations") || { echo "page_figures: no station list at $base/vesk/1/stations" >&2; exit 1; }
read -r start end channels <<<"$(jq -r --arg n "$network" --arg s "$station" '
  .stations[] | select(.network == $n and .station == $s) |
  "\(.start) \(.end) \([.streams[].channel] | join(","))"' <<<"$stations")"
[ -n "${start:-}" ] || { echo "page_figures: $network.$station is not served at $base" >&2; exit 1; }
url="$base/vesk/1/envelope?net=$network&sta=$station&cha=$channels&start=$start&end=$end&columns=$columns"

fetch() {  # prints the request's wall time in ms and the bytes of its answer; stops unless a 200
  local out
  out=$(curl -s -o /dev/null -w '%{http_code} %{time_total} %{size_download}' "$url")
  read -r code seconds bytes <<<"$out"
  [ "$code" = 200 ] || { echo "page_figures: $url answered $code" >&2; exit 1; }
  awk -v s="$seconds" -v b="$bytes" 'BEGIN { printf "%.2f %d\n", s * 1000, b }'
}

fetch >/dev/null  # the first answer, untimed
times="" bytes=0
for ((r = 1; r <= rounds; r++)); do
  read -r ms bytes <<<"$(fetch)"
  times+="$ms "
done
read -r median low high <<<"$(tr ' ' '\n' <<<"$times" | grep . | sort -g | awk '{ v[NR] = $1 } END {
  m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%s %s %s\n", m, v[1], v[NR] }')"

printf 'page interface: envelope of %s.%s (%s), %s to %s, %d columns; %d cores (nproc), %d rounds\n' \
  "$network" "$station" "$channels" "$start" "$end" "$columns" "$(nproc)" "$rounds"
printf '  envelope request  %8.1f ms  (%.1f-%.1f), %d bytes\n' "$median" "$low" "$high" "$bytes"
printf '  read limit        %8.1f ms\n' "$read_ms"
awk -v r="$read_ms" -v e="$median" -v b="$bytes" \
  'BEGIN { printf "envelope_vs_read=%.2f view_bytes_kb=%.1f\n", r / e, b / 1024 }'
