#!/usr/bin/env bash
# Figures of vesk qc, on recordings generated once into DATA and kept:
#   qc_vs_fft   the transforms alone that one day of 3 channels at 100 Hz
#               needs (47 windows of 18 Welch segments a channel, one
#               thread: qc_fft_alone) over vesk qc -j 1 of that day as a
#               whole process; near 1 when the metrics, the binning and the
#               reading cost little beside the transforms
#   qc_scaling  vesk qc -j 1 over vesk qc -j N on 8 stations of 6 hours
#               (3 channels at 100 Hz), divided by N = min(cores, 8)
# Medians of ROUNDS rounds (default 5). The last line holds these as
# NAME=VALUE for scripts.
#
#   bench/qc_figures.sh [BIN [DATA]]
set -euo pipefail
bin=${1:-build/native/bin}
data=${2:-build/bench/qc}
rounds=${ROUNDS:-5}
mkdir -p "$data/day" "$data/stations" "$data/out"
export XDG_CACHE_HOME=${XDG_CACHE_HOME:-$(cd "$data" && pwd)/cache}
[ -f "$data/day/DAY.001" ] ||
  "$bin/vesk" synth --force --channels 0x07 --rate 100 --minutes 1440 "$data/day/DAY.001" >/dev/null
for s in 1 2 3 4 5 6 7 8; do
  [ -f "$data/stations/ST$s.001" ] ||
    "$bin/vesk" synth --force --channels 0x07 --rate 100 --minutes 360 --seed $s "$data/stations/ST$s.001" >/dev/null
done
cat "$data"/day/* "$data"/stations/* >/dev/null

milliseconds() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null
  awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.2f\n", (e - s) * 1000 }'
}
median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

cores=$(nproc)
jobs=$((cores < 8 ? cores : 8))
"$bin/vesk" qc -j 1 "$data/day" >/dev/null  # the index made, untimed
"$bin/vesk" qc -j 1 "$data/stations" >/dev/null
fft="" day="" one="" many=""
for ((r = 1; r <= rounds; r++)); do
  fft+="$("$bin/qc_fft_alone" 100 3) "
  day+="$(milliseconds "$bin/vesk" qc -j 1 "$data/day") "
  one+="$(milliseconds "$bin/vesk" qc -j 1 "$data/stations") "
  many+="$(milliseconds "$bin/vesk" qc -j "$jobs" "$data/stations") "
done
fft_ms=$(median "$fft") day_ms=$(median "$day") one_ms=$(median "$one") many_ms=$(median "$many")
printf 'vesk qc: one day of 3 channels at 100 Hz; 8 stations of 6 hours; %d cores; medians of %d rounds in ms\n' "$cores" "$rounds"
printf '  %-36s %9.1f\n' "transforms alone (one thread)" "$fft_ms" "vesk qc -j 1, the day" "$day_ms" \
  "vesk qc -j 1, 8 stations" "$one_ms" "vesk qc -j $jobs, 8 stations" "$many_ms"
echo "qc_vs_fft=$(awk -v f="$fft_ms" -v d="$day_ms" 'BEGIN { printf "%.2f", f / d }') qc_scaling=$(awk -v o="$one_ms" -v m="$many_ms" -v n="$jobs" 'BEGIN { printf "%.2f", o / m / n }') qc_cores=$jobs"
