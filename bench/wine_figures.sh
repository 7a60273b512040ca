#!/usr/bin/env bash
# vesk.exe convert under Wine against the Linux vesk convert, on one
# page-cached recording (bench/run writes one of about 500 MB with vesk
# synth): both convert it with one packing thread (-j 1) to one miniSEED
# file, ROUNDS times (default 5), as whole processes. Then vesk.exe serve
# under Wine against the Linux vesk serve, both serving the recording with
# -j of every core: the second hour of every channel fetched with curl,
# ROUNDS times from each. Prints medians with min-max, Wine's start-up alone
# (vesk.exe --version), whether the outputs are the same bytes, and last one
# line for scripts:
#
#   wine_convert_vs_native=R wine_serve_vs_native=S
#                              (native time / Wine time; 1 means no cost)
#
#   bench/wine_figures.sh RECORDING VESK VESK_EXE
#
# Wine runs in WINEPREFIX (default: the wineprefix folder of VESK_EXE's
# build); everything started there is stopped at the end, also on failure
# or Ctrl-C (wineserver -k), so that no wineserver or Wine service is left
# holding this shell's descriptors.
set -euo pipefail

[ $# -eq 3 ] || { echo "usage: bench/wine_figures.sh RECORDING VESK VESK_EXE" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
recording=$(realpath "$1")
native=$(realpath "$2")
windows=$(realpath "$3")
rounds=${ROUNDS:-5}
[ -f "$recording" ] && [ -x "$native" ] && [ -f "$windows" ] ||
  { echo "wine_figures: RECORDING, VESK and VESK_EXE must exist" >&2; exit 2; }

export WINEPREFIX=${WINEPREFIX:-$(dirname "$(dirname "$windows")")/wineprefix}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d "$(dirname "$recording")/wine_figures.XXXXXX")
stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap stop_wine EXIT
trap 'exit 130' INT TERM

# The server and Wine's services started first, with no descriptor of this
# shell, kept running between the rounds.
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i </dev/null >/dev/null 2>&1
wineserver -p </dev/null >/dev/null 2>&1 || true
wineboot </dev/null >/dev/null 2>&1 || true
cat "$recording" >/dev/null  # into the page cache
cd "$work"
ln -s "$recording" day.001

milliseconds() {  # runs a command, prints its wall time in ms
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>"$work/stderr.txt" </dev/null || { cat "$work/stderr.txt" >&2; return 1; }
  local end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f\n", (e - s) * 1000 }'
}
# same_bytes WHAT A B: says whether the files A and B (the two WHAT) are the same bytes.
same_bytes() {
  if cmp -s "$2" "$3"; then echo "  the two $1 are the same bytes"; else echo "  the two $1 differ!"; fi
}
# median, min and max of numbers
summary() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1], v[NR] }'; }

native_ms=() wine_ms=() start_ms=()
for ((r = 1; r <= rounds; r++)); do
  native_ms+=("$(milliseconds "$native" convert -j 1 --force -o linux.mseed day.001)")
  wine_ms+=("$(milliseconds wine "$windows" convert -j 1 --force -o windows.mseed day.001)")
  start_ms+=("$(milliseconds wine "$windows" --version)")
done
read -r native_median native_low native_high < <(summary "${native_ms[@]}")
read -r wine_median wine_low wine_high < <(summary "${wine_ms[@]}")
read -r start_median start_low start_high < <(summary "${start_ms[@]}")

mb=$(($(stat -c %s "$recording") / 1000000))
printf 'vesk convert -j 1 of %d MB to one miniSEED file (%d MB), %d rounds; times in ms, median (min-max)\n' \
  "$mb" $(($(stat -c %s linux.mseed) / 1000000)) "$rounds"
printf '  %-34s %9.1f  (%.1f-%.1f)\n' "Linux vesk" "$native_median" "$native_low" "$native_high" \
  "vesk.exe under Wine" "$wine_median" "$wine_low" "$wine_high" \
  "vesk.exe --version (Wine start-up)" "$start_median" "$start_low" "$start_high"
same_bytes outputs linux.mseed windows.mseed
convert_ratio=$(awk -v n="$native_median" -v w="$wine_median" 'BEGIN { printf "%.2f", n / w }')

# ---- serve: one hour fetched from each server
source "$here/serving.sh"
trap '[ -z "$serve_pid" ] || kill -TERM "$serve_pid" 2>/dev/null; stop_wine' EXIT
first_s=$(( $(date -u -d 2025-12-22 +%s) ))  # vesk synth's default start, as bench/run writes the recording
hour="start=$(date -u -d "@$((first_s + 3600))" +%Y-%m-%dT%H:%M:%S)&end=$(date -u -d "@$((first_s + 7199))" +%Y-%m-%dT%H:%M:%S).999"
linux_serve_ms=() wine_serve_ms=()
for side in linux wine; do
  # Both take Ctrl-C (Wine gives SIGINT to a Windows program as Ctrl-C).
  if [ $side = linux ]; then
    serve_start linux "$(nproc)" day.001 "$native"
  else
    serve_start wine "$(nproc)" day.001 wine "$windows"
  fi
  curl -s -o /dev/null "$serve_url&$hour"  # the first answer, untimed
  for ((r = 1; r <= rounds; r++)); do
    if [ $side = linux ]; then
      linux_serve_ms+=("$(fetch_ms "$serve_url&$hour" linux_hour.mseed)")
    else
      wine_serve_ms+=("$(fetch_ms "$serve_url&$hour" wine_hour.mseed)")
    fi
  done
  serve_stop INT
done
read -r ls_median ls_low ls_high < <(summary "${linux_serve_ms[@]}")
read -r ws_median ws_low ws_high < <(summary "${wine_serve_ms[@]}")
printf 'vesk serve -j %d: the second hour of every channel (%d MB of miniSEED) by curl, %d rounds; times in ms\n' \
  "$(nproc)" $(($(stat -c %s linux_hour.mseed) / 1000000)) "$rounds"
printf '  %-34s %9.1f  (%.1f-%.1f)\n' "Linux vesk serve" "$ls_median" "$ls_low" "$ls_high" \
  "vesk.exe serve under Wine" "$ws_median" "$ws_low" "$ws_high"
same_bytes answers linux_hour.mseed wine_hour.mseed
serve_ratio=$(awk -v n="$ls_median" -v w="$ws_median" 'BEGIN { printf "%.2f", n / w }')
echo "wine_convert_vs_native=$convert_ratio wine_serve_vs_native=$serve_ratio"
