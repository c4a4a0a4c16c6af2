#!/bin/bash
# A Slurm job array over one plan: every task compares its shard of the
# plan's frames. Make the plan first, submit, merge when all tasks are done:
#
#   tweyn-compare --plan /data/ref /data/render > plan.tsv
#   mkdir -p shards && sbatch examples/slurm/compare.sh plan.tsv shards
#   examples/slurm/merge.sh shards > report.csv
#
# A task's exit status is that of its shard: 0 all within tolerance, 1 a
# frame beyond it or missing, 2 an error.
#SBATCH --job-name=tweyn-compare
#SBATCH --array=0-31
#SBATCH --cpus-per-task=8
set -u
plan=$1
out=$2
# The summary on standard error carries the listing digest the merge checks.
exec "${TWEYN_COMPARE:-tweyn-compare}" --no-header --jobs "${SLURM_CPUS_PER_TASK:-1}" \
  --shard "$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT" --from-plan "$plan" \
  > "$out/shard.$SLURM_ARRAY_TASK_ID.csv" 2> "$out/shard.$SLURM_ARRAY_TASK_ID.err"
