#!/bin/sh
# vesk on awkward input and in awkward places, as users meet them: special
# files refused at once, a reason for every file that makes no output, names
# the host interface cannot carry, two imports into one folder at the same
# time, Ctrl-C during a batch, synth over an existing file and with little
# memory, JSON of a name that is not UTF-8, times past 2038. Arguments: the
# command that runs vesk (on the Windows build: the emulator's words, then
# vesk.exe).
set -u
. "$(dirname "$0")/../support/cli_checks.sh"
case "$*" in *.exe) windows=1 ;; *) windows=0 ;; esac
# run EXPECTED_STATUS DESCRIPTION -- COMMAND...: stdout in out.txt, stderr
# in err.txt; a command that does not end within 60 s counts as hanging.
run() {
  expected=$1 what=$2
  shift 3
  timeout 60 "$@" >out.txt 2>err.txt
  status=$?
  [ "$status" -eq 124 ] && fail "$what: still running after 60 s" && return
  if [ "$status" -ne "$expected" ]; then
    fail "$what: exit $status, expected $expected"
    cat out.txt err.txt
  fi
}
t0=1766361600

# Recordings are regular files: anything else is refused at once, with one
# line naming the file and what it is, and no command waits on it.
"$@" synth --rate 5 --minutes 2 good.001 >/dev/null 2>&1 || fail "synth of good.001"
mkfifo pipe.001
mkdir folder.001
mkdir out
if [ $windows -eq 0 ]; then pipe_kind="a named pipe"; else pipe_kind="pipe.001"; fi
run 1 "info of a named pipe" -- "$@" info pipe.001
one_error_line "info of a named pipe" "$pipe_kind"
run 1 "info --json of a named pipe" -- "$@" info --json pipe.001
run 1 "import of a named pipe" -- "$@" import -o out pipe.001
has err.txt "import of a named pipe" "pipe.001"
run 1 "synth over a named pipe" -- "$@" synth pipe.001
run 1 "describe of a named pipe as the plug-in" -- "$@" describe --plugin pipe.001
one_error_line "describe of a named pipe as the plug-in" "pipe.001"
run 1 "scan of a named pipe" -- "$@" scan pipe.001
has err.txt "scan of a named pipe" "$pipe_kind"
if [ $windows -eq 0 ]; then
  run 1 "convert of a named pipe" -- "$@" convert -o pipe.mseed pipe.001
  has err.txt "convert of a named pipe" "pipe.001: not a recording but a named pipe"
  run 1 "plot of a named pipe" -- "$@" plot pipe.001 -o pipe.png
  one_error_line "plot of a named pipe" "pipe.001: not a recording but a named pipe"
fi
run 1 "import through a named pipe as the plug-in" -- "$@" import -o out --plugin pipe.001 good.001
run 1 "info of a folder" -- "$@" info folder.001
one_error_line "info of a folder" "folder.001: not a recording but a folder"
run 1 "import of a folder" -- "$@" import -o out folder.001
has err.txt "import of a folder" "folder.001: not a recording but a folder"
if [ $windows -eq 0 ]; then
  run 1 "info of a character device" -- "$@" info /dev/null
  one_error_line "info of a character device" "/dev/null: not a recording but a character device"
  run 1 "info of a pipe from the shell" -- sh -c 'cat good.001 | "$@" info /dev/stdin' sh "$@"
  one_error_line "info of a pipe from the shell" "/dev/stdin: not a recording but a named pipe"
fi
[ -z "$(ls out)" ] || fail "refused files left something in out: $(ls out)"

# A reason for every file that makes no output, before the batch (stderr)
# and after it (the list under the summary), and exit status 1.
: >empty.001
head -c 40 good.001 >short.001
printf 'these bytes are no block head at all; %080d' 0 >junk.001
"$@" synth --rate 5 --minutes 3 --untimed 3 untimed.001 >/dev/null 2>&1
"$@" synth --rate 5 --minutes 2 --start 2208988800 late.001 >/dev/null 2>&1
"$@" synth --rate 5 --minutes 1 --start 40 early.001 >/dev/null 2>&1
rm -rf out && mkdir out
timeout 60 "$@" import -o out good.001 empty.001 short.001 junk.001 untimed.001 late.001 early.001 \
  missing.001 folder.001 pipe.001 >all.txt 2>&1
status=$?
[ "$status" -eq 1 ] || fail "a batch with skipped files: exit $status, expected 1"
while IFS='|' read -r name reason; do
  has all.txt "reason for $name, before the batch" "vesk: $name: "
  has all.txt "reason for $name, after the batch" "$name: $reason"
done <<EOF
empty.001|the file is empty
short.001|the file is shorter than one block head
junk.001|no block head at the start
untimed.001|no block head carries a valid time
late.001|its first block time, 2040-01-01 00:00:00 UTC, lies past 2038-01-19 03:14:07 UTC
early.001|its start lies before 100 s after the epoch
missing.001|cannot be read
folder.001|not a recording but a folder
EOF
has all.txt "the made output" "good.001  -> good.001.trc"
has all.txt "the summary" "1 output written to out"
has all.txt "the list of files without output" "no output for 9 files:"
before=$(grep -n "vesk: late.001: the plug-in will make no output" all.txt | head -n 1 | cut -d: -f1)
answer=$(grep -n "late.001  -> xxx" all.txt | head -n 1 | cut -d: -f1)
[ -n "$before" ] && [ -n "$answer" ] && [ "$before" -lt "$answer" ] ||
  { fail "the reason for late.001 does not come before the batch:"; cat all.txt; }
run 0 "a batch where every file makes an output" -- "$@" import -o out --force good.001

# Times past 2038: valid times past the host format's range, not blocks
# without a valid time.
run 0 "info of a recording past 2038" -- "$@" info late.001
has out.txt "info past 2038" "untimed      0 blocks without a valid time"
has out.txt "info past 2038" "past 2038    2 blocks with valid times past the host format's range"
has out.txt "info past 2038" "= 2040-01-01 00:00:00.000000 UTC"
has out.txt "info past 2038" "import       skipped: its first block time, 2040-01-01 00:00:00 UTC"

# A whole recording past the plug-in's reach of 2,147,483,647 bytes, as a
# sparse file: fifteen heads of 8 channels at 100,000 Hz (144,000,080 bytes
# a block), the first timed, the others without a time of their own.
"$@" synth --channels 0xFF --rate 1 --minutes 2 --untimed 1 --start $((t0 - 60)) heads.001 >/dev/null 2>&1
dd if=heads.001 of=untimed.head bs=80 count=1 2>/dev/null
dd if=heads.001 of=timed.head bs=80 skip=19 count=1 2>/dev/null  # the second head, at byte 1521
for head in untimed.head timed.head; do  # 6,000,000 samples a channel
  printf '\200\215\133\000' | dd of=$head bs=1 seek=16 conv=notrunc 2>/dev/null
done
i=0
while [ $i -lt 15 ]; do
  if [ $i -eq 0 ]; then head=timed.head; else head=untimed.head; fi
  dd if=$head of=reach.001 bs=80 seek=$((i * 1800001)) conv=notrunc 2>/dev/null
  i=$((i + 1))
done
truncate -s $((15 * 144000080)) reach.001
run 0 "info of a whole recording past the plug-in's reach" -- "$@" info reach.001
has out.txt "info past the reach" "blocks       15 (8 channels, 100000 Hz)"
has out.txt "info past the reach" "walk ended   end of file at byte 2160001201"
has out.txt "info past the reach" "reach        the plug-in reaches only the first 2147483647 bytes: it stops after block 14 (byte 2016001120), and the import leaves out block 15, 1 minute from 2025-12-22 00:14:00 UTC to 2025-12-22 00:15:00 UTC"

# A file argument of spaces only names nothing: a usage error, before any
# output is made.
run 2 "an argument of spaces" -- "$@" import -o out good.001 "   "
one_error_line "an argument of spaces" "empty or only spaces"
run 2 "an empty argument" -- "$@" import -o out good.001 ""

# Names the host interface cannot carry are refused before the batch, not
# cut.
if [ $windows -eq 0 ]; then
  long=$(printf '%0200d' 0)
  mkdir -p "$long/$long/$long"
  cp good.001 "$long/$long/$long/deep.001"
  run 1 "a name past the host's 512 characters" -- "$@" import -o out --force good.001 "$long/$long/$long/deep.001"
  has err.txt "a name past the host's 512 characters" "deep.001: the host interface cannot name this file: its name in"
  run 1 "a folder past the host's 512 characters" -- "$@" import -o out "$long/$long/$long/deep.001"
  has err.txt "a folder past the host's 512 characters" "the host interface cannot name this file: its folder"
  [ ! -e out/deep.001.trc ] || fail "a file the host interface cannot name was imported"
  # The plug-in drops the blanks that end a name: it would open another file.
  "$@" synth --rate 5 --minutes 1 --seed 9 "blank.001 " >/dev/null 2>&1
  cp good.001 blank.001
  run 1 "a name that ends in a blank" -- "$@" import -o out "blank.001 "
  has err.txt "a name that ends in a blank" "the plug-in drops the blanks that end its name"
  [ ! -e "out/blank.001 .trc" ] || fail "a name that ends in a blank was imported from another file"
fi

# Two imports started together into one folder, of two recordings that both
# make x.001.trc: the whole output of the run that succeeds, and one clear
# error from the other.
mkdir A B refA refB
"$@" synth --channels 0xFF --rate 100 --minutes 60 --seed 1 A/x.001 >/dev/null 2>&1
"$@" synth --channels 0xFF --rate 100 --minutes 60 --seed 2 --start $((t0 + 86400)) B/x.001 >/dev/null 2>&1
"$@" import -o refA A/x.001 >/dev/null 2>&1
"$@" import -o refB B/x.001 >/dev/null 2>&1
if [ $windows -eq 0 ]; then tries=25; else tries=8; fi
i=0
while [ $i -lt $tries ]; do
  i=$((i + 1))
  rm -rf race && mkdir race
  { "$@" import -o race A/x.001 >a.out 2>a.err; echo $? >a.status; } &
  { "$@" import -o race B/x.001 >b.out 2>b.err; echo $? >b.status; } &
  wait
  statuses=$(cat a.status b.status | sort | tr '\n' ' ')
  [ "$statuses" = "0 1 " ] || fail "race $i: exit statuses $statuses, expected one 0 and one 1"
  [ "$(ls race)" = "x.001.trc" ] || fail "race $i: the folder holds $(ls race | tr '\n' ' ')"
  if [ "$(cat a.status)" -eq 0 ]; then winner=A; else winner=B; fi
  cmp -s race/x.001.trc ref$winner/x.001.trc ||
    fail "race $i: x.001.trc is not the whole output of the run that succeeded ($winner)"
  grep -qF "x.001.trc: exists" a.err b.err || fail "race $i: no error names the taken output"
done

# Ctrl-C during a batch: the outputs completed so far are whole, no
# temporary file is left, exit status 1. The batch writes more progress
# lines than a pipe holds, so it cannot end before the test reads them.
if [ $windows -eq 0 ]; then
  mkdir parts cut
  "$@" synth --channels 0x01 --rate 1 --minutes 1200 --start $t0 a.all >/dev/null 2>&1
  "$@" synth --channels 0x01 --rate 1 --minutes 1200 --start $((t0 + 1000000)) b.all >/dev/null 2>&1
  (cd parts && split -b 260 -d -a 4 --additional-suffix=.001 ../a.all a &&
               split -b 260 -d -a 4 --additional-suffix=.001 ../b.all b)
  list=$(cd parts && ls a*.001 | while read -r a; do echo "parts/$a parts/b${a#a}"; done)
  mkfifo progress.pipe
  # shellcheck disable=SC2086
  "$@" import -o cut $list >progress.pipe 2>cut.err &
  pid=$!
  exec 3<progress.pipe
  n=0
  while [ ! -e cut/a0000.001.trc ] && [ $n -lt 1000 ]; do sleep 0.02; n=$((n + 1)); done
  kill -INT $pid
  cat <&3 >cut.out
  exec 3<&-
  wait $pid
  status=$?
  [ "$status" -eq 1 ] || fail "Ctrl-C: exit $status, expected 1"
  has cut.out "Ctrl-C" "interrupted after file"
  has cut.err "Ctrl-C" "interrupted: the outputs completed so far are kept"
  made=$(grep -c -- "-> [ab][0-9]*\.001\.trc" cut.out)
  kept=$(ls cut | wc -l)
  [ "$made" -eq "$kept" ] && [ "$kept" -gt 0 ] && [ "$kept" -lt 2400 ] ||
    fail "Ctrl-C: $made outputs reported, $kept files in the folder, of 2400"
  for f in cut/*; do
    case "$f" in *.trc) ;; *) fail "Ctrl-C left $f" ;; esac
    [ "$(wc -c <"$f")" -eq $((2048 + 4 * 60)) ] || fail "Ctrl-C left $f incomplete"
  done
  "$@" import -o refA parts/a0000.001 >/dev/null 2>&1
  cmp -s cut/a0000.001.trc refA/a0000.001.trc || fail "Ctrl-C: a0000.001.trc differs from its import alone"
fi

# synth never replaces an existing file without --force, and writes under a
# temporary name.
cp good.001 keep.001
run 1 "synth over an existing file" -- "$@" synth --rate 7 good.001
one_error_line "synth over an existing file" "good.001: exists (use --force to overwrite)"
cmp -s good.001 keep.001 || fail "synth changed an existing file without --force"
run 0 "synth --force" -- "$@" synth --force --rate 7 --minutes 1 good.001
[ "$(wc -c <good.001)" -eq $((80 + 3 * 3 * 420)) ] || fail "synth --force did not write the new recording"
ls | grep -q '\.part$' && fail "synth left a temporary file: $(ls | grep '\.part$')"

# synth writes a block in pieces: a block of 12,000,000 samples under a
# 100 MB address space (which a whole block in memory exceeds).
if [ $windows -eq 0 ]; then
  if (ulimit -v 102400 && "$@" --version) >/dev/null 2>&1; then
    run 0 "synth of a large block with little memory" -- \
      sh -c 'ulimit -v 102400 && exec "$@" synth --channels 1 --rate 200000 --minutes 1 big.001' sh "$@"
    [ "$(wc -c <big.001 2>/dev/null || echo 0)" -eq $((80 + 3 * 12000000)) ] ||
      fail "synth of a large block: big.001 is not whole"
    rm -f big.001
  else
    echo "note: vesk does not start with a 100 MB address space (a sanitizer build); that case is not run"
  fi
fi

# JSON carries a file name that is not UTF-8 (GBK bytes, as copied from a
# Chinese Windows machine) legibly and losslessly.
if [ $windows -eq 0 ]; then
  gbk=$(printf '\326\320.001')
  cp good.001 "$gbk"
  run 0 "info --json of a name that is not UTF-8" -- "$@" info --json "$gbk"
  has out.txt "info --json of a name that is not UTF-8" '"file": "\\xD6\\xD0.001"'
  has out.txt "info --json of a name that is not UTF-8" '"file_hex": "d6d02e303031"'
  "$@" synth --rate 7 --minutes 1 --start $((t0 + 60)) next.001 >/dev/null 2>&1
  run 0 "info --json of a list with a name that is not UTF-8" -- "$@" info --json "$gbk" next.001
  has out.txt "info --json of a list" 'continues the output of \\xD6\\xD0.001'
  run 0 "scan --json of a name that is not UTF-8" -- "$@" scan --json "$gbk"
  has out.txt "scan --json of a name that is not UTF-8" '"path": "\\xD6\\xD0.001"'
  has out.txt "scan --json of a name that is not UTF-8" '"path_hex": "d6d02e303031"'
  run 0 "convert --json of a name that is not UTF-8" -- "$@" convert --json --station GBK -o gbk.mseed "$gbk"
  has out.txt "convert --json of a name that is not UTF-8" '"file": "\\xD6\\xD0.001"'
  has out.txt "convert --json of a name that is not UTF-8" '"file_hex": "d6d02e303031"'
fi

finish
