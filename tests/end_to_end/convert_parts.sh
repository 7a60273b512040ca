#!/bin/sh
# vesk convert --sds in parts, as a job array's tasks run it: for 1 to 4
# parts, the tasks together write the very SDS tree one run writes, byte for
# byte, whether they share the archive or each writes a folder of its own;
# no two tasks write a file of the same station; the split does not follow
# the order the files are given in; a task interrupted midway leaves no
# file and, run again, finishes its share; a finished task run again
# changes nothing, and refuses a day file of its stations that another
# run wrote otherwise. Arguments: the command that runs vesk (on the Windows
# build: the emulator's words, then vesk.exe).
set -u
. "$(dirname "$0")/../support/parts_campaign.sh"
. "$(dirname "$0")/../support/cli_checks.sh"

# The campaign in campaign.txt, and in reverse order in reversed.txt.
parts_campaign "$@"

check 0 "one run" -- "$@" convert --sds one --files-from campaign.txt
(cd one && find . -type f | sort) >one.files
[ "$(wc -l <one.files)" -ge 15 ] || { fail "one run wrote fewer than 15 day files"; cat one.files; }

for parts in 1 2 3 4; do
  k=0
  while [ $k -lt $parts ]; do
    check 0 "part $k/$parts into the shared archive" -- "$@" convert --sds "shared$parts" --part $k/$parts \
      --files-from campaign.txt
    check 0 "part $k/$parts into a folder of its own" -- "$@" convert --sds "alone$parts.$k" --part $k/$parts \
      --files-from reversed.txt
    k=$((k + 1))
  done
  diff -r one "shared$parts" >diff.txt || { fail "$parts parts differ from one run:"; cat diff.txt; }
  # Each task's own folder: its stations only, no station in two tasks,
  # together every day file of one run, each the same bytes.
  : >stations.txt
  : >union.files
  k=0
  while [ $k -lt $parts ]; do
    if [ -d "alone$parts.$k" ]; then
      (cd "alone$parts.$k" && find . -type f | sort) >task.files
      cat task.files >>union.files
      awk -F/ '{ print $4 }' task.files | sort -u >>stations.txt
      while read -r f; do
        cmp -s "one/$f" "alone$parts.$k/$f" || fail "part $k/$parts: $f differs from one run's"
      done <task.files
    fi
    k=$((k + 1))
  done
  [ -z "$(sort stations.txt | uniq -d)" ] || fail "$parts parts: stations written by two tasks: $(sort stations.txt | uniq -d)"
  sort union.files | cmp -s - one.files || fail "$parts parts in folders of their own do not hold one run's day files"
done
[ "$(find . -path './alone4.*' -prune -type d | wc -l)" -eq 4 ] || fail "4 parts of 5 stations left a task with nothing"

# More tasks than stations: a task without a station does nothing and says so.
k=0
: >empty.txt
while [ $k -lt 8 ]; do
  check 0 "part $k/8" -- "$@" convert --sds eight --part $k/8 --files-from campaign.txt
  grep -q "nothing to do" out.txt && echo $k >>empty.txt
  k=$((k + 1))
done
[ "$(wc -l <empty.txt)" -eq 3 ] || fail "8 parts of 5 stations: $(wc -l <empty.txt) tasks without a station, expected 3"
diff -r one eight >diff.txt || { fail "8 parts differ from one run:"; cat diff.txt; }

# A finished task run again (as after it was killed once its files were in
# place) keeps the day files that hold what it makes and changes nothing; a
# day file of its stations that holds other records is refused and kept.
cp -r shared3 before3
check 0 "part 1/3 run again" -- "$@" convert --sds shared3 --part 1/3 --files-from campaign.txt
diff -r before3 shared3 >/dev/null || fail "part 1/3 run again changed the archive"
victim=$(cd alone3.1 && find . -type f | sort | head -1)
[ -n "$victim" ] || fail "part 1/3 wrote no day file"
printf 'other records' >"shared3/$victim"
check 1 "part 1/3 over a day file of other records" -- "$@" convert --sds shared3 --part 1/3 --files-from campaign.txt
has err.txt "part 1/3 over a day file of other records" "exists with other records than this run's"
[ "$(cat "shared3/$victim")" = "other records" ] || fail "part 1/3 replaced a day file of other records"

check 2 "--part past the last task" -- "$@" convert --sds x --part 4/4 alpha.001
one_error_line "--part past the last task" "task 4 of 4 does not exist"
check 2 "--part with -o" -- "$@" convert -o x.mseed --part 0/2 alpha.001
one_error_line "--part with -o" "--part: only with --sds"
check 2 "--part not K/N" -- "$@" convert --sds x --part 2 alpha.001
one_error_line "--part not K/N" "'2' is not K/N"
check 2 "--files-from a missing list" -- "$@" convert --sds x --files-from missing.txt
one_error_line "--files-from a missing list" "missing.txt cannot be read"
[ ! -e x ] || fail "a usage error made the archive"

# A task stopped midway (SIGTERM, as Slurm stops a task it cancels) leaves
# no file of its share; run again, it finishes it. Native only: the signal
# goes to vesk itself.
if [ $# -eq 1 ]; then
  "$@" synth --channels 0xFF --rate 500 --minutes 60 --start 1766361600 --event none giant.001 >/dev/null 2>&1 ||
    fail "synth of giant.001"
  { cat campaign.txt; echo giant.001; } >big.txt
  check 0 "one run with the giant" -- "$@" convert --sds whole --files-from big.txt
  # The largest station is always the first task's.
  mkdir stopped
  "$@" convert -j 1 --sds stopped/archive --part 0/3 --files-from big.txt >stop.out 2>stop.err &
  pid=$!
  n=0
  while [ -z "$(find stopped -name '.*.vesk-*')" ] && [ $n -lt 1000 ]; do sleep 0.01; n=$((n + 1)); done
  kill -TERM $pid
  wait $pid
  status=$?
  [ "$status" -eq 1 ] || fail "part 0/3 stopped: exit $status, expected 1"
  has stop.err "part 0/3 stopped" "interrupted: no file was written or changed"
  [ -z "$(find stopped -type f)" ] || fail "part 0/3 stopped left $(find stopped -type f | head -3)"
  k=0
  while [ $k -lt 3 ]; do
    check 0 "part $k/3 after the stop" -- "$@" convert --sds stopped/archive --part $k/3 --files-from big.txt
    k=$((k + 1))
  done
  diff -r whole stopped/archive >diff.txt || { fail "parts after a stop differ from one run:"; cat diff.txt; }
fi

finish
