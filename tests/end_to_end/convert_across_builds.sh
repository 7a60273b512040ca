#!/bin/sh
# vesk.exe convert writes what the Linux vesk convert writes, byte for byte,
# for every -j: a table of conversions of the same recordings (written once
# by the Linux vesk) run by both programs, each Windows run with one packing
# thread and with eight. Every file of the outputs must be the same bytes
# under the same name, and the exit status, the report (stdout) and the
# errors (stderr) the same text once Windows' backslashes between the parts
# of a path are read as slashes and its line ends as newlines.
# Arguments: the Linux vesk, then the command that runs vesk.exe (the
# emulator's words, then vesk.exe). Exits 77 (skipped) when the Linux vesk
# is not built.
set -u
native=$1
shift
if [ ! -x "$native" ]; then
  echo "no Linux vesk at $native: build the native preset first to compare the two"
  exit 77
fi
# The Windows command's words, each quoted, for eval.
windows=
for word in "$@"; do windows="$windows '$(printf '%s' "$word" | sed "s/'/'\\\\''/g")'"; done
. "$(dirname "$0")/../support/cli_checks.sh"

# The recordings: a station's two files that follow each other, a later one
# after a gap, a day's end crossing midnight, eight channels at 250 Hz for
# many records and pieces, two leading blocks without a valid time, a file
# cut inside a block, a file of 2040 starting half a second into a second,
# and a file of the other block magic.
mkdir in
synth() { "$native" synth "$@" >/dev/null 2>&1 || fail "synth $*"; }
synth --rate 5 --minutes 3 --start 1766361600 in/field.001
synth --rate 5 --minutes 2 --start 1766361780 in/field.002
synth --rate 5 --minutes 2 --start 1766362500 in/field.003
synth --rate 100 --minutes 4 --start 1766447940 --event 100 in/day.001
synth --channels 0xFF --rate 250 --minutes 12 --start 1766361600 --seed 7 in/big.001
synth --rate 20 --minutes 5 --untimed 2 --start 1766361600 in/untimed.001
synth --rate 20 --minutes 3 --damage cut-data --start 1766361600 in/cut.001
synth --rate 10 --minutes 2 --start 2208988800.5 in/late.001
synth --channels 0x03 --rate 50 --minutes 3 --magic seismic --start 1766361600 in/other.001

# One case a line: its name, the case whose Linux outputs it starts from (or
# -), the exit status both programs must give, and the convert arguments
# (run inside the case's folder, where the recordings are ../../in/).
cat >cases.txt <<'EOF'
one_file - 0 -o out.mseed ../../in/field.002 ../../in/field.001 ../../in/field.003
archive - 0 --sds archive ../../in/field.001 ../../in/field.002 ../../in/day.001 ../../in/field.003
steim1_512 - 0 --encoding steim1 --record-length 512 -o out.mseed ../../in/field.001 ../../in/field.002
int32_8192_R - 0 --encoding int32 --record-length 8192 --quality R -o out.mseed ../../in/day.001
steim2_256_M - 0 --record-length 256 --quality M --sds archive ../../in/day.001
names - 0 --network KO --station KOS1 --location 00 --channels HHZ,HHN,HHE -o out.mseed ../../in/field.001 ../../in/day.001
window - 0 --start 2025-12-22T00:01:00.1 --end 2025-12-22T00:03:30 -o out.mseed ../../in/field.001 ../../in/field.002
window_midnight - 0 --start 2025-12-22T23:59:30.005 --end 2025-12-23T00:01:00 --sds archive ../../in/day.001
one_sample - 0 --start 2025-12-22T00:02:00 --end 2025-12-22T00:02:00 -o out.mseed ../../in/field.001
big_file - 0 -o out.mseed ../../in/big.001
big_archive - 0 --sds archive --record-length 1024 ../../in/big.001
awkward - 1 --json -o out.mseed ../../in/untimed.001 ../../in/cut.001 ../../in/late.001 ../../in/other.001
awkward_archive - 0 --json --sds archive ../../in/untimed.001 ../../in/late.001 ../../in/other.001
append archive 0 --append --json --sds archive ../../in/untimed.001 ../../in/big.001
force one_file 0 --force -o out.mseed ../../in/field.001
refused one_file 1 -o out.mseed ../../in/field.001
missing - 1 -o out.mseed ../../in/none.001
EOF

# The outputs of a folder: one "bytes name" line per file, then the files.
tree_of() { (cd "$1" && find . -type f ! -name '*.txt' | LC_ALL=C sort | while read -r f; do
  printf '%s %s\n' "$(wc -c <"$f")" "$f"; done); }
# A Windows text as the Linux program writes it.
unix_text() { tr -d '\r' <"$1" | sed 's#\\\\#/#g; s#\\#/#g'; }

compared=0
set -f  # the arguments are words, never patterns
while read -r name from expected arguments; do
  mkdir -p "linux/$name"
  [ "$from" = - ] || cp -R "linux/$from/." "linux/$name/"
  rm -f "linux/$name"/*.txt
  # shellcheck disable=SC2086
  (cd "linux/$name" && "$native" convert $arguments >stdout.txt 2>stderr.txt; echo $? >status.txt)
  if [ "$(cat "linux/$name/status.txt")" -ne "$expected" ]; then
    fail "$name: the Linux vesk exits $(cat "linux/$name/status.txt"), expected $expected"
    cat "linux/$name/stderr.txt"
  fi
  for jobs in 1 8; do
    run=windows/$name-j$jobs
    mkdir -p "$run"
    [ "$from" = - ] || cp -R "linux/$from/." "$run/"
    rm -f "$run"/*.txt
    (cd "$run" && eval "$windows convert -j $jobs $arguments" >stdout.txt 2>stderr.txt; echo $? >status.txt)
    if ! cmp -s "linux/$name/status.txt" "$run/status.txt"; then
      fail "$name -j $jobs: exit $(cat "$run/status.txt"), the Linux vesk's $(cat "linux/$name/status.txt")"
      cat "$run/stderr.txt"
    fi
    tree_of "linux/$name" >linux.tree
    tree_of "$run" >windows.tree
    if ! cmp -s linux.tree windows.tree; then
      fail "$name -j $jobs: other files than the Linux vesk's:"
      diff linux.tree windows.tree
    else
      while read -r bytes file; do
        cmp -s "linux/$name/$file" "$run/$file" || fail "$name -j $jobs: $file differs from the Linux vesk's ($bytes bytes)"
      done <linux.tree
    fi
    for stream in stdout stderr; do
      unix_text "$run/$stream.txt" >"$run/$stream.unix"
      if ! cmp -s "linux/$name/$stream.txt" "$run/$stream.unix"; then
        fail "$name -j $jobs: $stream differs from the Linux vesk's:"
        diff "linux/$name/$stream.txt" "$run/$stream.unix" | head -20
      fi
      rm -f "$run/$stream.unix"
    done
    compared=$((compared + 1))
  done
done <cases.txt
set +f
echo "$compared Windows runs compared with the Linux vesk's"
[ "$compared" -eq $((2 * $(wc -l <cases.txt))) ] || fail "not every case ran"

# Every case wrote something or said why not, so that the table cannot pass
# on empty outputs alike.
for expected in one_file/out.mseed archive/archive/2025/XX/DAY/HH3.D/XX.DAY..HH3.D.2025.357 \
                big_archive/archive/2025/XX/BIG/CH8.D/XX.BIG..CH8.D.2025.356 window/out.mseed; do
  [ -s "linux/$expected" ] || fail "the Linux vesk wrote no $expected"
done
grep -q "exists" linux/refused/stderr.txt || fail "the refused case was not refused"
finish
