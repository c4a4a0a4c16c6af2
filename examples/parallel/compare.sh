#!/bin/bash
# GNU parallel over one plan: SHARDS shards on the hosts given (":" is this
# host, the default), merged in frame order. The data must be at the same
# path on every host; the plan is sent along with each job.
#
#   examples/parallel/compare.sh /data/ref /data/render 3 host1,host2,host3 > report.csv
#
# JOBS sets the shards run at once per host (parallel's --jobs; default one
# per core). Exit status: the highest of the shards' (0, 1 or 2), or 2 when the
# merge refuses.
set -u
ref=$1 render=$2 shards=$3 hosts=${4:-:}
compare=${TWEYN_COMPARE:-tweyn-compare}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$compare" --plan "$ref" "$render" > "$work/plan.tsv" || exit 2
remote=()
[ "$hosts" = : ] || remote=(--basefile "$work/plan.tsv")
# Each shard's summary (standard error) carries the listing digest that the
# merge checks.
seq 0 $((shards - 1)) | parallel --will-cite -S "$hosts" --jobs "${JOBS:-100%}" "${remote[@]}" \
  --results "$work/out" --joblog "$work/jobs.log" \
  "$compare" --no-header --shard {}/"$shards" --from-plan "$work/plan.tsv" > /dev/null
for k in $(seq 0 $((shards - 1))); do
  cp "$work/out/1/$k/stdout" "$work/shard.$k.csv" && cp "$work/out/1/$k/stderr" "$work/shard.$k.err" || exit 2
done
"$(dirname "$0")/../slurm/merge.sh" "$work" "$shards" || exit 2
# The job log's seventh column is each shard's exit status.
exit "$(awk 'NR > 1 && $7 > max { max = $7 } END { print max + 0 }' "$work/jobs.log")"
