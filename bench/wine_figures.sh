#!/usr/bin/env bash
# vesk.exe convert under Wine against the Linux vesk convert, on one
# page-cached recording (bench/run writes one of about 500 MB with vesk
# synth): both convert it with one packing thread (-j 1) to one miniSEED
# file, ROUNDS times (default 5), as whole processes. Prints medians with
# min-max, Wine's start-up alone (vesk.exe --version), whether the two
# outputs are the same bytes, and last one line for scripts:
#
#   wine_convert_vs_native=R   (native time / Wine time; 1 means no cost)
#
#   bench/wine_figures.sh RECORDING VESK VESK_EXE
#
# Wine runs in WINEPREFIX (default: the wineprefix folder of VESK_EXE's
# build); everything started there is stopped at the end, also on failure
# or Ctrl-C (wineserver -k), so that no wineserver or Wine service is left
# holding this shell's descriptors.
set -euo pipefail

[ $# -eq 3 ] || { echo "usage: bench/wine_figures.sh RECORDING VESK VESK_EXE" >&2; exit 2; }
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
ln -s "$recording" recording.001

milliseconds() {  # runs a command, prints its wall time in ms
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>"$work/stderr.txt" </dev/null || { cat "$work/stderr.txt" >&2; return 1; }
  local end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f\n", (e - s) * 1000 }'
}
# median, min and max of numbers
summary() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1], v[NR] }'; }

native_ms=() wine_ms=() start_ms=()
for ((r = 1; r <= rounds; r++)); do
  native_ms+=("$(milliseconds "$native" convert -j 1 --force -o linux.mseed recording.001)")
  wine_ms+=("$(milliseconds wine "$windows" convert -j 1 --force -o windows.mseed recording.001)")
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
if cmp -s linux.mseed windows.mseed; then
  echo "  the two outputs are the same bytes"
else
  echo "  the two outputs differ!"
fi
echo "wine_convert_vs_native=$(awk -v n="$native_median" -v w="$wine_median" 'BEGIN { printf "%.2f", n / w }')"
