#!/bin/sh
# The quality figures of a whole archive as a Slurm job array: task K of N
# computes the daily metrics and PPSDs of its share of the stations (vesk
# qc -o QC --part K/N), the shares balanced by the files' bytes, each
# station's folder its own and the campaign's days taken from every file;
# a dependent job then joins the stations' saved results into the
# campaign's tables and picture (vesk qc -o QC --join). Together they write
# the very folder one vesk qc -o of every file writes, byte for byte. A
# task that is cancelled or fails leaves only whole files; submitted again
# on its own it keeps those and finishes its share.
#
#   job=$(sbatch --parsable qc-archive.sbatch)    all TASKS tasks (--array below)
#   sbatch --array=0 --dependency=afterok:$job --export=ALL,VESK_QC_STEP=join qc-archive.sbatch
#   squeue --me; sacct -j $job                    watch them
#   sbatch --array=5 qc-archive.sbatch            task 5 again, after it failed; then the join again
#
#SBATCH --job-name=vesk-qc
#SBATCH --array=0-15
#SBATCH --cpus-per-task=4
#SBATCH --output=vesk-qc-%A_%a.log

# --- What to edit (each may also come from the environment) ---
# The recordings: files named *.0?? to *.9??, found at any depth below it.
RECORDINGS=${VESK_RECORDINGS:-recordings}
# The folder the quality figures go to.
QC=${VESK_QC:-qc}
# How many tasks share the stations: the same as --array's 0 to TASKS - 1,
# also when a single task is submitted again.
TASKS=${VESK_TASKS:-16}
# The vesk program.
VESK=${VESK_PROGRAM:-vesk}
# Naming, window and QC options of vesk qc, the same for every task and the
# join, e.g. "--network XY --stations inventory.xml --start 2025-01-01".
OPTIONS=${VESK_QC_OPTIONS:-}
# Stations read at once: the processors Slurm gave the task.
THREADS=${VESK_THREADS:-${SLURM_CPUS_PER_TASK:-1}}
# --- end of what to edit ---

[ -d "$RECORDINGS" ] || { echo "qc-archive: $RECORDINGS: no such folder" >&2; exit 2; }
# Every task and the join list the same files; the list goes to vesk on
# its standard input, so its length has no limit.
recordings() { find "$RECORDINGS" -type f -name '*.[0-9][0-9][0-9]' | LC_ALL=C sort; }

if [ "${VESK_QC_STEP:-}" = join ]; then
  echo "qc-archive: joining the stations' results in $QC on $(hostname)"
  # shellcheck disable=SC2086
  recordings | "$VESK" qc -o "$QC" --join -j "$THREADS" $OPTIONS --files-from -
  exit
fi
if [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
  echo "qc-archive: submit it as a job array: sbatch --array=0-$((TASKS - 1)) $0" >&2
  exit 2
fi
if [ "$SLURM_ARRAY_TASK_ID" -ge "$TASKS" ]; then
  echo "qc-archive: task $SLURM_ARRAY_TASK_ID of an array of $TASKS tasks (0 to $((TASKS - 1))); set TASKS" >&2
  exit 2
fi
if [ "${SLURM_ARRAY_TASK_COUNT:-$TASKS}" -gt "$TASKS" ]; then
  echo "qc-archive: the array has $SLURM_ARRAY_TASK_COUNT tasks, TASKS is $TASKS" >&2
  exit 2
fi

echo "qc-archive: task $SLURM_ARRAY_TASK_ID of $TASKS on $(hostname), $THREADS threads"
# shellcheck disable=SC2086
recordings | "$VESK" qc -o "$QC" --part "$SLURM_ARRAY_TASK_ID/$TASKS" -j "$THREADS" $OPTIONS --files-from -
