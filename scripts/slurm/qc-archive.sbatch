#!/bin/sh
# The quality figures of a whole archive as a Slurm job array: task K of N
# computes the daily metrics and PPSDs of its share of the stations (vesk
# qc -o QC --part K/N), the shares balanced by the files' bytes, each
# station's outputs its own; a dependent job then joins the tasks' outputs
# into the campaign's tables and picture (vesk qc --join QC), the same as
# one vesk qc of every file writes.
#
# NOT READY YET: vesk qc writes -o DIR but does not yet take --part K/N,
# --files-from or --join; until it does, task and join stop with vesk's
# usage error. (--part and --files-from are those of vesk convert; a task
# must take the campaign's days from every file, not only its share's, for
# its stations' figures to be one run's; the join makes DIR/metrics.csv,
# DIR/qc.json and the availability picture from the stations' folders.)
#
#   job=$(sbatch --parsable qc-archive.sbatch)
#   sbatch --array=0 --dependency=afterok:$job --export=ALL,VESK_QC_STEP=join qc-archive.sbatch
#   squeue --me; sacct -j $job                    watch them
#   sbatch --array=5 qc-archive.sbatch            task 5 again, after it failed; then the join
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
# Naming and QC options of vesk qc, e.g. "--network XY --stationxml inventory.xml".
OPTIONS=${VESK_QC_OPTIONS:-}
# --- end of what to edit ---

if [ "${VESK_QC_STEP:-}" = join ]; then
  echo "qc-archive: joining the tasks' outputs in $QC"
  exec "$VESK" qc --join "$QC"
fi
if [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
  echo "qc-archive: submit it as a job array: sbatch --array=0-$((TASKS - 1)) $0" >&2
  exit 2
fi
if [ "$SLURM_ARRAY_TASK_ID" -ge "$TASKS" ]; then
  echo "qc-archive: task $SLURM_ARRAY_TASK_ID of an array of $TASKS tasks (0 to $((TASKS - 1))); set TASKS" >&2
  exit 2
fi
[ -d "$RECORDINGS" ] || { echo "qc-archive: $RECORDINGS: no such folder" >&2; exit 2; }

echo "qc-archive: task $SLURM_ARRAY_TASK_ID of $TASKS on $(hostname)"
# shellcheck disable=SC2086
find "$RECORDINGS" -type f -name '*.[0-9][0-9][0-9]' | LC_ALL=C sort |
  "$VESK" qc -o "$QC" --part "$SLURM_ARRAY_TASK_ID/$TASKS" $OPTIONS --files-from -
