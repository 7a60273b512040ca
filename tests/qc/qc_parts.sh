#!/bin/sh
# vesk qc -o in parts, as a job array's tasks run it, and the join: for 1 to
# 4 parts, the tasks and then the join write the very folder one run writes,
# byte for byte (stations' folders, campaign tables, pictures), and the join
# prints what one run prints; each task writes only its stations' folders;
# a task run again keeps what it already put in place and finishes its
# share, refusing a file of its stations that holds other bytes; a task
# stopped midway leaves whole files only; the join refuses a campaign with
# a station missing or made with other days. Arguments: vesk.
set -u
. "$(dirname "$0")/../support/parts_campaign.sh"
. "$(dirname "$0")/../support/cli_checks.sh"
export XDG_CACHE_HOME="$work/cache"
vesk=$1

# The campaign in campaign.txt, and in reverse order in reversed.txt.
parts_campaign "$vesk"

check 0 "one run" -- "$vesk" qc -o one --files-from campaign.txt
cp out.txt one.txt
for format in csv json; do
  check 0 "one run, --format $format" -- "$vesk" qc --format $format --files-from campaign.txt
  cp out.txt "one.$format"
done
(cd one && find . -type f | sort) >one.files
[ "$(ls -d one/*/ | wc -l)" -eq 5 ] || fail "one run wrote $(ls -d one/*/ | wc -l) station folders, expected 5"
[ -s one/metrics.csv ] && [ -s one/availability.png ] || fail "one run wrote no campaign tables or picture"

# join PARTS FOLDER: the tasks 0 to PARTS - 1 into FOLDER (every other one
# given the files in another order), then the join; its summary in
# FOLDER.txt.
parts_then_join() {
  k=0
  while [ $k -lt "$1" ]; do
    list=campaign.txt
    [ $((k % 2)) -eq 1 ] && list=reversed.txt
    check 0 "part $k/$1 into $2" -- "$vesk" qc -o "$2" --part $k/"$1" --files-from $list
    [ ! -e "$2/metrics.csv" ] || fail "part $k/$1 wrote the campaign's metrics.csv"
    k=$((k + 1))
  done
  check 0 "the join of $1 parts" -- "$vesk" qc -o "$2" --join --files-from campaign.txt
  cp out.txt "$2.txt"
}
for parts in 1 2 3 4; do
  parts_then_join $parts "shared$parts"
  diff -r one "shared$parts" >diff.txt || { fail "$parts parts and the join differ from one run:"; head -20 diff.txt; }
  cmp -s one.txt "shared$parts.txt" || fail "the join of $parts parts prints another summary than one run"
done
# The join's other standard outputs; run again, it keeps its files.
for format in csv json; do
  check 0 "the join again, --format $format" -- "$vesk" qc -o shared3 --join --format $format --files-from campaign.txt
  cmp -s out.txt "one.$format" || fail "the join prints other $format than one run"
done

# Each task in a folder of its own: its stations' folders only, no station
# in two tasks, together every station's files of one run.
: >stations.txt
k=0
while [ $k -lt 4 ]; do
  check 0 "part $k/4 alone" -- "$vesk" qc -o "alone.$k" --part $k/4 --files-from campaign.txt
  if [ -d "alone.$k" ]; then
    [ -z "$(find "alone.$k" -mindepth 1 -maxdepth 1 -type f)" ] || fail "part $k/4 wrote campaign files"
    (cd "alone.$k" && find . -mindepth 1 -maxdepth 1 -type d) >>stations.txt
    (cd "alone.$k" && find . -type f) | while read -r f; do
      cmp -s "one/$f" "alone.$k/$f" || echo "$f" >>unlike.txt
    done
  fi
  k=$((k + 1))
done
[ ! -e unlike.txt ] || fail "files of single parts differ from one run's: $(head -3 unlike.txt)"
[ -z "$(sort stations.txt | uniq -d)" ] || fail "stations written by two tasks: $(sort stations.txt | uniq -d)"
[ "$(wc -l <stations.txt)" -eq 5 ] || fail "4 parts wrote $(wc -l <stations.txt) station folders, expected 5"

# More tasks than stations: a task without a station does nothing, says so.
: >empty.txt
k=0
while [ $k -lt 7 ]; do
  check 0 "part $k/7" -- "$vesk" qc -o seven --part $k/7 --files-from campaign.txt
  grep -q "nothing to do" out.txt && echo $k >>empty.txt
  k=$((k + 1))
done
[ "$(wc -l <empty.txt)" -eq 2 ] || fail "7 parts of 5 stations: $(wc -l <empty.txt) tasks without a station, expected 2"
check 0 "the join of 7 parts" -- "$vesk" qc -o seven --join --files-from campaign.txt
diff -r one seven >/dev/null || fail "7 parts and the join differ from one run"

# A task that stopped between its files (some of its stations' files in
# place, others not), run again, finishes its share; a finished task run
# again changes nothing.
cp -r shared4 again
find again -name '*_PDF.csv' | head -3 | xargs rm -f
find again -name '*_PPSD.svg' | head -2 | xargs rm -f
rm -f again/metrics.csv
k=0
while [ $k -lt 4 ]; do
  check 0 "part $k/4 run again" -- "$vesk" qc -o again --part $k/4 --files-from campaign.txt
  k=$((k + 1))
done
check 0 "the join run again" -- "$vesk" qc -o again --join --files-from campaign.txt
diff -r one again >diff.txt || { fail "parts run again differ from one run:"; head -20 diff.txt; }
# A file of its stations with other bytes is refused and kept; --force
# replaces it.
victim=$(cd alone.0 && find . -name '*_metrics.csv' | head -1)
[ -n "$victim" ] || fail "part 0/4 wrote no station metrics"
printf 'other bytes\n' >"again/$victim"
check 1 "part 0/4 over a file of other bytes" -- "$vesk" qc -o again --part 0/4 --files-from campaign.txt
has err.txt "part 0/4 over a file of other bytes" "exists with other bytes than this run's"
[ "$(cat "again/$victim")" = "other bytes" ] || fail "a part replaced a file of other bytes"
check 0 "part 0/4 --force" -- "$vesk" qc -o again --force --part 0/4 --files-from campaign.txt
diff -r one again >/dev/null || fail "after --force the folder differs from one run's"

# A task stopped by SIGTERM (as Slurm stops a task it cancels) while it
# writes leaves whole files only, no temporary one; run again it finishes.
"$vesk" synth --channels 0xFF --rate 200 --minutes 120 --start 1766361600 --event none giant.001 >/dev/null 2>&1 ||
  fail "synth of giant.001"
{ cat campaign.txt; echo ./giant.001; } >big.txt
check 0 "one run with the giant" -- "$vesk" qc -o whole --files-from big.txt
"$vesk" qc -j 1 -o stopped --part 0/3 --files-from big.txt >stop.out 2>stop.err &
pid=$!
n=0
while [ ! -d stopped/GIANT ] && [ $n -lt 3000 ]; do sleep 0.01; n=$((n + 1)); done
kill -TERM $pid 2>/dev/null
wait $pid
echo "the stopped part had put $(find stopped -type f 2>/dev/null | wc -l) of its files in place"
[ -z "$(find stopped -name '.*' 2>/dev/null)" ] || fail "the stopped part left $(find stopped -name '.*' | head -3)"
(cd stopped 2>/dev/null && find . -type f) | while read -r f; do
  cmp -s "whole/$f" "stopped/$f" || echo "$f" >>cut.txt
done
[ ! -e cut.txt ] || fail "the stopped part left files that are not whole: $(head -3 cut.txt)"
k=0
while [ $k -lt 3 ]; do
  check 0 "part $k/3 after the stop" -- "$vesk" qc -o stopped --part $k/3 --files-from big.txt
  k=$((k + 1))
done
check 0 "the join after the stop" -- "$vesk" qc -o stopped --join --files-from big.txt
diff -r whole stopped >diff.txt || { fail "parts after a stop differ from one run:"; head -20 diff.txt; }

# The join refuses a campaign with a station missing, or made with other
# days, and then writes no campaign file.
mkdir partial
cp -r shared2/ALPHA shared2/BRAVO partial/
check 1 "the join with stations missing" -- "$vesk" qc -o partial --join --files-from campaign.txt
has err.txt "the join with stations missing" "CHARL/CHARL_qc.json: missing"
[ -z "$(find partial -maxdepth 1 -type f)" ] || fail "the join with stations missing wrote campaign files"
check 1 "the join of other days" -- "$vesk" qc -o shared2 --join --start 2025-12-20 --end 2025-12-24 --files-from campaign.txt
has err.txt "the join of other days" "not this campaign's station"

# Usage errors: exit 2, one line, nothing written.
while IFS="|" read -r what message args; do
  # shellcheck disable=SC2086
  check 2 "$what" -- "$vesk" qc $args
  one_error_line "$what" "$message"
done <<'USAGE'
--part without -o|--part: only with -o DIR|--part 0/2 alpha.001
--part past the last task|task 2 of 2 does not exist|-o u --part 2/2 alpha.001
--part not K/N|'1' is not K/N|-o u --part 1 alpha.001
--join without -o|--join: give the parts' folder as -o DIR|--join alpha.001
--join with --part|--join and --part exclude each other|-o u --join --part 0/2 alpha.001
--files-from a missing list|missing.txt cannot be read|-o u --files-from missing.txt
no recordings|give the recordings|-o u
USAGE
[ ! -e u ] || fail "a usage error wrote the folder"

finish
