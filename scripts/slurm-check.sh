#!/usr/bin/env bash
# A real Slurm run of the README's job array (examples/slurm/compare.sh) on
# a one-node cluster started here: private munged, slurmctld and slurmd on
# localhost ports of their own, configuration, state and logs in a
# temporary folder. 64 frames in 8 tasks; the merge must equal one local
# run byte for byte, and every task's exit status must be its shard's.
#
#   scripts/slurm-check.sh [BUILD_DIR]
#
# Exit statuses come from `scontrol show job` (and the jobcomp/filetxt
# log): `sacct` needs slurmdbd and a database, which this cluster has not;
# the script says so when sacct refuses. Fails with the reason when a
# daemon cannot start; never skips.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=${1:-build}
compare=$repo/$build/bin/tweyn-compare
[ -x "$compare" ] || { echo "slurm-check: $compare is not built (scripts/build.sh)" >&2; exit 1; }
scripts/install-deps.sh slurm-wlm munge >/dev/null

# The README shows the job script as it stands.
diff <(awk '/^```bash$/ { on = 1; next } on && /^```$/ { exit } on' README.md) examples/slurm/compare.sh >/dev/null \
  || { echo "slurm-check: README.md shows another job script than examples/slurm/compare.sh" >&2; exit 1; }

work=$(mktemp -d /tmp/tweyn-slurm.XXXXXX)
chmod 700 "$work"
pids=()
stop() {
  local status=$?
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  if [ "$status" -ne 0 ]; then
    echo "slurm-check: FAILED; logs in $work" >&2
  else
    rm -rf "$work"
  fi
}
trap stop EXIT
fail() {
  echo "slurm-check: $*" >&2
  for log in "$work"/log/*.log; do
    [ -s "$log" ] && { echo "--- $log" >&2; tail -n 15 "$log" >&2; }
  done
  exit 1
}
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# munge: a key and a socket of this run's own, so that another munged on
# the machine is left alone.
mkdir -p "$work/munge" "$work/log" "$work/state" "$work/spool" "$work/run"
chmod 700 "$work/munge"
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/munge/munge.key"
socket=$work/munge/munge.socket
munged --foreground --force --socket="$socket" --key-file="$work/munge/munge.key" \
  --log-file="$work/log/munged.log" --pid-file="$work/run/munged.pid" \
  --seed-file="$work/munge/munged.seed" >>"$work/log/munged.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.1; done
[ -S "$socket" ] || fail "munged did not start"
munge --socket="$socket" -n | unmunge --socket="$socket" >/dev/null || fail "munge credentials do not decode"

node=$(hostname -s)
mkdir -p "$work/spool/$node"
cpus=$(nproc)
mem=$(( $(awk '/MemTotal/ { print int($2 / 1024) }' /proc/meminfo) - 1024 ))
conf=$work/slurm.conf
cat > "$conf" <<CONF
ClusterName=tweyncheck
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool/%n
SlurmctldPidFile=$work/run/slurmctld.pid
SlurmdPidFile=$work/run/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/filetxt
JobCompLoc=$work/log/jobcomp.txt
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
MinJobAge=600
SlurmctldTimeout=30
SlurmdTimeout=30
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$mem State=UNKNOWN
PartitionName=check Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$conf
slurmctld -D -f "$conf" >>"$work/log/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -f "$conf" >>"$work/log/slurmd.out" 2>&1 &
pids+=($!)
for _ in $(seq 300); do
  state=$(sinfo -h -n "$node" -o %T 2>/dev/null || true)
  [ "$state" = idle ] && break
  kill -0 "${pids[1]}" 2>/dev/null || fail "slurmctld exited"
  kill -0 "${pids[2]}" 2>/dev/null || fail "slurmd exited"
  sleep 0.1
done
[ "$state" = idle ] || fail "the node is not idle after 30 s (state '${state:-none}')"

# 64 frames: shard 3 holds two that differ, shard 5 one that cannot be
# read, shard 6 one without a partner; the other shards are all identical.
data=$work/data
mkdir -p "$data/ref" "$data/render" "$work/shards"
python3 - "$data" <<'PY'
import struct, sys, zlib
def png(path, grey, spot):
    w, h = 32, 16
    rows = b"".join(b"\0" + b"".join(bytes((grey + (9 if spot and x < 3 and y == 2 else 0), grey, grey))
                                     for x in range(w)) for y in range(h))
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
    open(path, "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                           + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
d = sys.argv[1]
for i in range(1, 65):
    png("%s/ref/frame_%04d.png" % (d, i), 40 + i, False)
    if i == 14:
        continue  # shard 6: no partner
    if i == 21:
        open("%s/render/frame_%04d.png" % (d, i), "wb").write(b"not an image")  # shard 5
        continue
    png("%s/render/frame_%04d.png" % (d, i), 40 + i, i in (3, 11))  # shard 3
PY

"$compare" --plan "$data/ref" "$data/render" > "$work/plan.tsv"
job=$(TWEYN_COMPARE=$compare sbatch --parsable --array=0-7 --cpus-per-task=1 \
        --output="$work/log/task.%a.out" examples/slurm/compare.sh "$work/plan.tsv" "$work/shards") \
  || fail "sbatch refused the job"
job=${job%%;*}
for _ in $(seq 1200); do
  [ -z "$(squeue -h -j "$job" 2>/dev/null)" ] && break
  sleep 0.25
done
[ -z "$(squeue -h -j "$job")" ] || fail "job $job did not finish in 5 minutes"

examples/slurm/merge.sh "$work/shards" 8 > "$work/merged.csv" || fail "the merge refused the shards"
"$compare" -q --no-header "$data/ref" "$data/render" > "$work/local.csv" 2>/dev/null || true
cmp "$work/merged.csv" "$work/local.csv" || fail "the merged shards differ from one local run"

if sacct_out=$(sacct -j "$job" 2>&1); then
  echo "slurm-check: sacct answered: $sacct_out"
else
  echo "slurm-check: sacct: $sacct_out (no slurmdbd here); exit statuses from scontrol show job"
fi
bad=0
scontrol -o show job "$job" > "$work/jobs.txt"
for k in $(seq 0 7); do
  expect=0
  "$compare" -q --no-header --shard "$k/8" --from-plan "$work/plan.tsv" >/dev/null 2>&1 || expect=$?
  line=$(grep -E "ArrayTaskId=$k( |$)" "$work/jobs.txt" || true)
  got=$(sed -n 's/.* ExitCode=\([0-9]*\):\([0-9]*\).*/\1/p' <<<"$line")
  jobcomp=$( (grep -E "ArrayTaskId=$k( |$)|JobId=${job}_$k " "$work/log/jobcomp.txt" 2>/dev/null || true) \
            | sed -n 's/.* ExitCode=\([0-9]*\):.*/\1/p' | tail -n 1)
  echo "slurm-check: task $k: exit $got (jobcomp ${jobcomp:-none}), shard's own $expect"
  [ "$got" = "$expect" ] || bad=1
done
[ "$bad" = 0 ] || fail "a task's exit status is not its shard's"
grep -q 'listing' "$work/shards/shard.0.err" || fail "no listing digest in a shard's summary"
echo "slurm-check: OK: 64 frames in 8 tasks, merge equals one local run, exit statuses match"
