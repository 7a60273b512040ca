#!/bin/sh
# The job-array scripts of scripts/slurm on a one-node Slurm cluster made
# here: munged, slurmctld and slurmd started in a work folder of their own
# (configuration, key, sockets, state, logs), on 127.0.0.1 and free ports,
# in the foreground as this shell's children, and stopped by their PIDs at
# the end whatever happens, after every job this test submitted has been
# cancelled. Over a generated campaign of several stations, a four-task
# array of convert-archive.sbatch (sbatch --wait) writes the very SDS tree
# one vesk convert writes; a task cancelled midway leaves only whole files,
# and submitted again on its own it finishes its share. The same for
# qc-archive.sbatch, with its join as a dependent job: the folder one vesk
# qc -o writes, also after a task cancelled while it ran was submitted
# again. Needs root (the
# daemons run as root, as CI runs); skips otherwise. Arguments: vesk, the
# project's folder, the work folder (made afresh).
set -u
vesk=$1 project=$2 work=$3
here=$(cd "$(dirname "$0")/.." && pwd)

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the cluster's daemons run as root; run this test as root (CI does)"
  exit 77
fi
for program in munged mungekey slurmctld slurmd sbatch squeue scancel scontrol sinfo; do
  command -v $program >/dev/null || { echo "FAIL: no $program: scripts/bootstrap installs slurm-wlm and munge"; exit 1; }
done

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# The PID-safe start and stop of background children.
. "$here/serve/clients/serve_process.sh"

rm -rf "$work"
mkdir -p "$work" || exit 1
cd "$work" || exit 1
mkdir -p munge state spool logs campaign
chmod 0700 munge

# Every job of this cluster is the test's: those still there at the end are
# cancelled, and waited for (at most 30 s).
cancel_jobs() {
  [ -n "${SLURM_CONF:-}" ] && running_child "$slurmctld_pid" || return 0
  jobs=$(squeue -h -o %A 2>/dev/null)
  [ -n "$jobs" ] || return 0
  # shellcheck disable=SC2086
  scancel $jobs 2>/dev/null
  n=0
  while [ -n "$(squeue -h -o %A 2>/dev/null)" ] && [ $n -lt 150 ]; do sleep 0.2; n=$((n + 1)); done
}
# The slurmstepd processes there before the test: any other is the test's
# and must be gone at its end.
pgrep -x slurmstepd | sort >steps.before
cleanup() {
  cancel_jobs
  stop_all
  # A step of a cancelled task may take a moment to end after its job.
  n=0
  left=$(pgrep -x slurmstepd | sort | comm -13 steps.before -)
  while [ -n "$left" ] && [ $n -lt 100 ]; do
    sleep 0.1
    n=$((n + 1))
    left=$(pgrep -x slurmstepd | sort | comm -13 steps.before -)
  done
  [ -z "$left" ] || fail "slurmstepd still running after the test: $left"
  for pid in $munged_pid $slurmctld_pid $slurmd_pid; do
    [ ! -d "/proc/$pid" ] || [ "$(cat "/proc/$pid/stat" 2>/dev/null | awk '{ print $4 }')" != "$$" ] ||
      fail "daemon $pid still running"
  done
}
munged_pid="" slurmctld_pid="" slurmd_pid=""
trap 'cleanup; if [ $failures -eq 0 ]; then rm -rf "$work"; echo "0 failed"; exit 0; fi; echo "$failures failed (the cluster'"'"'s logs are in $work/logs)"; exit 1' EXIT
trap 'exit 1' HUP INT TERM

# munge: a key and a socket of the test's own.
mungekey --create --keyfile="$work/munge/munge.key" >/dev/null 2>&1 || { fail "mungekey"; exit 1; }
chmod 0600 munge/munge.key
munged --foreground --force --socket="$work/munge/socket" --key-file="$work/munge/munge.key" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/logs/munged.log" --seed-file="$work/munge/seed" \
  >logs/munged.out 2>&1 &
munged_pid=$!
keep_child $munged_pid
n=0
until munge -S "$work/munge/socket" -n 2>/dev/null | unmunge -S "$work/munge/socket" >/dev/null 2>&1; do
  n=$((n + 1))
  [ $n -lt 100 ] && running_child $munged_pid || { fail "munged does not answer:"; cat logs/munged.out logs/munged.log; exit 1; }
  sleep 0.1
done

# slurm.conf: one node, this machine's processors, cons_tres so that the
# array's tasks run side by side, no cgroups, no accounting.
cat >slurm.conf <<CONF
ClusterName=vesk-test
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/socket
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/logs/slurmctld.log
SlurmdLogFile=$work/logs/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
KillWait=10
MailProg=/bin/true
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=localhost Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$work/slurm.conf"
slurmctld -D -c -f "$SLURM_CONF" >logs/slurmctld.out 2>&1 &
slurmctld_pid=$!
keep_child $slurmctld_pid
slurmd -D -f "$SLURM_CONF" >logs/slurmd.out 2>&1 &
slurmd_pid=$!
keep_child $slurmd_pid
n=0
until [ "$(sinfo -h -n localhost -o %T 2>/dev/null)" = idle ]; do
  n=$((n + 1))
  if [ $n -ge 300 ] || ! running_child $slurmctld_pid || ! running_child $slurmd_pid; then
    fail "the node did not become idle:"
    sinfo 2>&1
    tail -20 logs/slurmctld.log logs/slurmd.log logs/*.out
    exit 1
  fi
  sleep 0.1
done
echo "cluster up: $(sinfo -h -o '%P %D %c %T')"

# The campaign: six stations of unlike sizes in folders of their own, some
# in several files, one crossing UTC midnight, and one far larger than the
# rest (GIANT, always the first task's) so that its task can be caught
# midway: (file) channel-mask rate minutes start.
while read -r file mask rate minutes start; do
  mkdir -p "campaign/$(dirname "$file")"
  "$vesk" synth --channels "$mask" --rate "$rate" --minutes "$minutes" --start "$start" --event none \
    "campaign/$file" >/dev/null 2>&1 || fail "synth of $file"
done <<'CAMPAIGN'
north/alpha.001 0x07 20 90 1766361600
north/alpha.002 0x07 20 300 1766367000
north/bravo.001 0x07 50 120 1766400000
south/charl.001 0x07 5 30 1766400000
south/delta.001 0x07 10 200 1766300000
south/delta.002 0x07 10 100 1766312000
east/echo1.001 0x07 40 45 1766440000
east/giant.001 0xFF 500 120 1766361600
CAMPAIGN
export XDG_CACHE_HOME="$work/cache"
find campaign -type f | LC_ALL=C sort >campaign.txt
"$vesk" convert --sds one --files-from campaign.txt >logs/one.out 2>&1 || { fail "one run:"; cat logs/one.out; }
[ "$(find one -type f | wc -l)" -ge 20 ] || fail "one run wrote fewer than 20 day files"

# The array script's options, from the environment.
export VESK_RECORDINGS="$work/campaign" VESK_TASKS=4 VESK_PROGRAM="$vesk" VESK_THREADS=1
convert_script=$project/scripts/slurm/convert-archive.sbatch

# convert-archive.sbatch as four tasks, sbatch waiting for all of them.
export VESK_SDS="$work/sds"
timeout 300 sbatch --wait --array=0-3 -c 1 -o "$work/logs/convert-%A_%a.log" "$convert_script" >logs/sbatch.out 2>&1
status=$?
[ $status -eq 0 ] || { fail "sbatch --wait of convert-archive: exit $status"; cat logs/sbatch.out logs/convert-*.log; }
[ "$(ls logs/convert-*.log 2>/dev/null | wc -l)" -eq 4 ] || fail "the convert array did not write four task logs"
for k in 0 1 2 3; do
  grep -q "task $k of 4" logs/convert-*_$k.log 2>/dev/null || fail "no log says it is task $k of 4"
done
diff -r one sds >diff.txt 2>&1 || { fail "four tasks' SDS tree differs from one run's:"; head -20 diff.txt; }

# The array again, into another archive; the first task is cancelled while
# it writes the giant's day files (as soon as the first of its temporary
# files is there), and the others finish.
export VESK_SDS="$work/sds2"
job=$(sbatch --parsable --array=0-3 -c 1 -o "$work/logs/cancel-%A_%a.log" "$convert_script" 2>logs/sbatch2.err)
[ -n "$job" ] || { fail "sbatch of the array to cancel:"; cat logs/sbatch2.err; }
n=0
until [ -n "$(find sds2 -path '*/GIANT/*' -name '.*.vesk-*' 2>/dev/null)" ]; do
  n=$((n + 1))
  [ $n -lt 600 ] || { fail "the first task did not start writing the giant's day files"; break; }
  sleep 0.1
done
scancel "${job}_0" || fail "scancel of ${job}_0"
n=0
while [ -n "$(squeue -h -j "$job" -o %A 2>/dev/null)" ] && [ $n -lt 600 ]; do sleep 0.2; n=$((n + 1)); done
[ -z "$(squeue -h -j "$job" -o %A 2>/dev/null)" ] || fail "the array with a cancelled task did not end"
scontrol show job "${job}_0" 2>&1 | grep -q "JobState=CANCELLED" ||
  { fail "task ${job}_0 was not cancelled:"; scontrol show job "${job}_0"; }
grep -q "interrupted: no file was written or changed" logs/cancel-${job}_0.log ||
  { fail "the cancelled task's vesk did not stop between pieces:"; cat logs/cancel-${job}_0.log; }
[ -z "$(find sds2 -name '.*')" ] || fail "the cancelled task left $(find sds2 -name '.*' | head -3)"
[ -z "$(find sds2 -path '*/GIANT/*' -type f)" ] || fail "the cancelled task left day files of its station"
(cd one && find . -type f -path '*/GIANT/*' -prune -o -type f -print | sort) >others.files
(cd sds2 && find . -type f | sort) >sds2.files
cmp -s others.files sds2.files || fail "the other tasks did not write every day file of their stations"
# The cancelled task submitted again on its own finishes the archive.
timeout 300 sbatch --wait --array=0 -c 1 -o "$work/logs/again-%A_%a.log" "$convert_script" >logs/sbatch3.out 2>&1
status=$?
[ $status -eq 0 ] || { fail "task 0 submitted again: exit $status"; cat logs/sbatch3.out logs/again-*.log; }
diff -r one sds2 >diff.txt 2>&1 || { fail "after the cancelled task ran again, the tree differs from one run's:"; head -20 diff.txt; }

# The quality figures: qc-archive.sbatch as four tasks (sbatch --wait), then
# its join as a job that depends on them, write the very folder one vesk qc
# -o writes.
"$vesk" qc -o "$work/qcone" --files-from campaign.txt >logs/qcone.out 2>&1 || { fail "one qc run:"; tail -5 logs/qcone.out; }
[ -s qcone/metrics.csv ] && [ "$(ls -d qcone/*/ | wc -l)" -eq 6 ] || fail "one qc run did not write six stations' folders"
qc_script=$project/scripts/slurm/qc-archive.sbatch
export VESK_QC="$work/qc"
timeout 300 sbatch --wait --array=0-3 -c 1 -o "$work/logs/qc-%A_%a.log" "$qc_script" >logs/qcsbatch.out 2>&1
status=$?
[ $status -eq 0 ] || { fail "sbatch --wait of qc-archive: exit $status"; cat logs/qcsbatch.out logs/qc-*.log; }
job=$(sed -n 's/^Submitted batch job \([0-9]*\).*/\1/p' logs/qcsbatch.out)
for k in 0 1 2 3; do
  grep -q "task $k of 4" logs/qc-${job}_$k.log 2>/dev/null || fail "no qc log says it is task $k of 4"
done
[ ! -e qc/metrics.csv ] || fail "the qc tasks wrote the campaign's metrics.csv before the join"
timeout 300 sbatch --wait --array=0 -c 1 --dependency=afterok:"$job" --export=ALL,VESK_QC_STEP=join \
  -o "$work/logs/qcjoin-%A_%a.log" "$qc_script" >logs/qcjoin.out 2>&1
status=$?
[ $status -eq 0 ] || { fail "the qc join: exit $status"; cat logs/qcjoin.out logs/qcjoin-*.log; }
diff -r qcone qc >diff.txt 2>&1 || { fail "four qc tasks and the join differ from one run:"; head -20 diff.txt; }

# The array again into another folder; the first task (the giant's) is
# cancelled while it runs and the others finish. It leaves whole files
# only; submitted again on its own, then the join, the folder is one run's.
export VESK_QC="$work/qc2"
job=$(sbatch --parsable --array=0-3 -c 1 -o "$work/logs/qccancel-%A_%a.log" "$qc_script" 2>logs/qcsbatch2.err)
[ -n "$job" ] || { fail "sbatch of the qc array to cancel:"; cat logs/qcsbatch2.err; }
n=0
until grep -q "task 0 of 4" "logs/qccancel-${job}_0.log" 2>/dev/null; do
  n=$((n + 1))
  [ $n -lt 600 ] || { fail "the first qc task did not start"; break; }
  sleep 0.1
done
sleep 1
scancel "${job}_0" || fail "scancel of ${job}_0"
n=0
while [ -n "$(squeue -h -j "$job" -o %A 2>/dev/null)" ] && [ $n -lt 600 ]; do sleep 0.2; n=$((n + 1)); done
[ -z "$(squeue -h -j "$job" -o %A 2>/dev/null)" ] || fail "the qc array with a cancelled task did not end"
scontrol show job "${job}_0" 2>&1 | grep -q "JobState=CANCELLED" ||
  { fail "qc task ${job}_0 was not cancelled:"; scontrol show job "${job}_0"; }
[ -z "$(find qc2 -name '.*')" ] || fail "the cancelled qc task left $(find qc2 -name '.*' | head -3)"
(cd qc2 && find . -type f) | while read -r f; do cmp -s "qcone/$f" "qc2/$f" || echo "$f"; done >cut.txt
[ ! -s cut.txt ] || fail "the cancelled qc task left files unlike one run's: $(head -3 cut.txt)"
echo "the cancelled qc task had put $(find qc2/GIANT -type f 2>/dev/null | wc -l) of the giant's files in place"
timeout 300 sbatch --wait --array=0 -c 1 -o "$work/logs/qcagain-%A_%a.log" "$qc_script" >logs/qcsbatch3.out 2>&1
status=$?
[ $status -eq 0 ] || { fail "qc task 0 submitted again: exit $status"; cat logs/qcsbatch3.out logs/qcagain-*.log; }
timeout 300 sbatch --wait --array=0 -c 1 --export=ALL,VESK_QC_STEP=join -o "$work/logs/qcjoin2-%A_%a.log" \
  "$qc_script" >logs/qcjoin2.out 2>&1
status=$?
[ $status -eq 0 ] || { fail "the qc join after the rerun: exit $status"; cat logs/qcjoin2.out logs/qcjoin2-*.log; }
diff -r qcone qc2 >diff.txt 2>&1 || { fail "after the cancelled qc task ran again, the folder differs:"; head -20 diff.txt; }
