#!/bin/bash
# Merges the shards of examples/slurm/compare.sh (or of any run with
# --shard K/N) into the rows of one run, in frame order:
#
#   examples/slurm/merge.sh SHARD_DIR [N] > report.csv
#
# Refuses (exit 2) when a shard's summary is missing, when fewer than N
# shards are there, or when the shards saw different listings: every
# summary ends in "listing DIGEST", the same for every shard of one plan,
# and different when a shard listed the directories after files changed.
set -euo pipefail
dir=$1
want=${2:-}
shopt -s nullglob
errs=("$dir"/shard.*.err)
if [ -n "$want" ] && [ "${#errs[@]}" -ne "$want" ]; then
  echo "merge: ${#errs[@]} of $want shards in $dir" >&2
  exit 2
fi
digests=$(for f in "${errs[@]}"; do
  grep -o 'listing [0-9a-f]*' "$f" | tail -n 1 || { echo "merge: $f has no summary" >&2; echo missing; }
done | sort -u)
if [ "$(printf '%s\n' "$digests" | wc -l)" -ne 1 ] || [ "$digests" = missing ]; then
  echo "merge: the shards saw different listings:" $digests >&2
  exit 2
fi
sort -t, -k1,1n "$dir"/shard.*.csv
