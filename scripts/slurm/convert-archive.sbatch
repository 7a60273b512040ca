#!/bin/sh
# Converts a whole archive of recordings to one SDS archive as a Slurm job
# array: task K of N converts its share of the stations (vesk convert
# --sds --part K/N), the shares balanced by the files' bytes. Together the
# tasks write the same day files, byte for byte, as one vesk convert of
# every file; no task writes a day file of another task's stations; a task
# that is cancelled or fails leaves only whole files, and submitted again on
# its own (sbatch --array=K) it finishes its share.
#
#   sbatch convert-archive.sbatch                 all TASKS tasks (--array below)
#   squeue --me; sacct -j JOBID                   watch them
#   sbatch --array=5 convert-archive.sbatch       task 5 again, after it failed
#
#SBATCH --job-name=vesk-convert
#SBATCH --array=0-15
#SBATCH --cpus-per-task=4
#SBATCH --output=vesk-convert-%A_%a.log

# --- What to edit (each may also come from the environment) ---
# The recordings: files named *.0?? to *.9??, found at any depth below it.
RECORDINGS=${VESK_RECORDINGS:-recordings}
# The SDS archive the day files go to.
SDS=${VESK_SDS:-sds}
# How many tasks share the stations: the same as --array's 0 to TASKS - 1,
# also when a single task is submitted again.
TASKS=${VESK_TASKS:-16}
# The vesk program.
VESK=${VESK_PROGRAM:-vesk}
# Naming and packing options of vesk convert, e.g. "--network XY --location 00".
NAMING=${VESK_NAMING:-}
# Packing threads: the processors Slurm gave the task.
THREADS=${VESK_THREADS:-${SLURM_CPUS_PER_TASK:-1}}
# --- end of what to edit ---

if [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
  echo "convert-archive: submit it as a job array: sbatch --array=0-$((TASKS - 1)) $0" >&2
  exit 2
fi
if [ "$SLURM_ARRAY_TASK_ID" -ge "$TASKS" ]; then
  echo "convert-archive: task $SLURM_ARRAY_TASK_ID of an array of $TASKS tasks (0 to $((TASKS - 1))); set TASKS" >&2
  exit 2
fi
if [ "${SLURM_ARRAY_TASK_COUNT:-$TASKS}" -gt "$TASKS" ]; then
  echo "convert-archive: the array has $SLURM_ARRAY_TASK_COUNT tasks, TASKS is $TASKS" >&2
  exit 2
fi
[ -d "$RECORDINGS" ] || { echo "convert-archive: $RECORDINGS: no such folder" >&2; exit 2; }

echo "convert-archive: task $SLURM_ARRAY_TASK_ID of $TASKS on $(hostname), $THREADS threads"
# Every task lists the same files and splits them the same way; the list
# goes to vesk on its standard input, so its length has no limit.
# shellcheck disable=SC2086
find "$RECORDINGS" -type f -name '*.[0-9][0-9][0-9]' | LC_ALL=C sort |
  "$VESK" convert --sds "$SDS" --part "$SLURM_ARRAY_TASK_ID/$TASKS" -j "$THREADS" $NAMING --files-from -
