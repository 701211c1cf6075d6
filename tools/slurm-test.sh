#!/usr/bin/env bash
# Runs the README's SLURM command for real: starts a one-node SLURM cluster on this
# machine (munged, slurmctld and slurmd from Debian's packages, no accounting
# database), runs the command exactly as the README writes it, with only the
# partition and the paths filled in, on three phantom sessions (one with a missing
# raw file), and checks summary.csv and the jobs' states in SLURM. Then the same
# command with threads or mem_mb that no node has must stop before submitting.
# Every daemon it started is stopped, by its PID, however the script ends.
#   tools/slurm-test.sh CDI_EXE      (as root: slurmd runs the jobs)
# Exit status 0 passed, 1 failed, 77 skipped (not root).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "usage: tools/slurm-test.sh CDI_EXE" >&2; exit 2; }
cdi=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: a SLURM node daemon (slurmd) must run as root; try: sudo $0 $1" >&2
  exit 77
fi
for program in munged slurmctld slurmd sbatch sinfo scontrol snakemake; do
  command -v "$program" >/dev/null || { "$root/tools/install-deps.sh" --cluster; break; }
done

partition=cdi
work=$(mktemp -d)
chmod 755 "$work" # the jobs and munge's socket live here
pids=()           # the daemons this script started, in the order they were started
workflow_pid=     # the README's command while it runs
export SLURM_CONF="$work/slurm.conf"

stop_all() {
  local status=$?
  set +e
  [ -n "$workflow_pid" ] && kill "$workflow_pid" 2>/dev/null && wait "$workflow_pid" 2>/dev/null
  # Jobs first, while the daemons that can end them still run.
  if [ -f "$SLURM_CONF" ] && [ ${#pids[@]} -ge 2 ]; then
    scancel --partition="$partition" >/dev/null 2>&1
    for _ in $(seq 50); do
      [ -z "$(squeue -h 2>/dev/null)" ] && break
      sleep 0.2
    done
  fi
  local at pid
  for ((at = ${#pids[@]} - 1; at >= 0; at--)); do
    pid=${pids[at]}
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.2
    done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  if [ $status -ne 0 ] && [ $status -ne 77 ]; then
    for log in slurmctld.log slurmd.log munged.log; do
      [ -f "$work/$log" ] && { echo "--- $log (last lines)" >&2; tail -15 "$work/$log" >&2; }
    done
  fi
  rm -rf "$work"
  exit $status
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# run_workflow SECONDS COMMAND LOG: runs the command in the run folder without USER, in
# the background, so that a signal to this script is handled at once.
run_workflow() {
  (cd "$run" && exec env -u USER timeout "$1" bash -c "$2") >"$3" 2>&1 &
  workflow_pid=$!
  local code=0
  wait "$workflow_pid" || code=$?
  workflow_pid=
  return $code
}

wait_for() { # wait_for SECONDS WHAT COMMAND...
  local seconds=$1 what=$2
  shift 2
  for _ in $(seq $((seconds * 5))); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  fail "$what did not come up within $seconds s"
}

# munge: a key of our own and a socket in the work folder, so that a munged the
# machine may already run is left alone.
mkdir -m 755 "$work/munge"
head -c 1024 /dev/urandom >"$work/munge/munge.key"
chmod 400 "$work/munge/munge.key"
munged --foreground --force --key-file="$work/munge/munge.key" \
  --socket="$work/munge/munge.socket" --pid-file="$work/munge/munged.pid" \
  --seed-file="$work/munge/munged.seed" --log-file="$work/munged.log" \
  >>"$work/munged.log" 2>&1 &
pids+=($!)
wait_for 20 munged sh -c "munge -n -S '$work/munge/munge.socket' | unmunge -S '$work/munge/munge.socket'"

# Free ports for the controller and the node, so that two clusters never meet.
read -r controller_port node_port < <(python3 -c '
import socket
sockets = [socket.socket() for _ in range(2)]
for s in sockets:
    s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in sockets])')
node=$(hostname -s)
cpus=$(nproc)
[ "$cpus" -ge 2 ] || cpus=2 # the README asks for threads=2
memory_mb=$(awk '/^MemTotal:/ { print int($2 / 1024 * 0.9) }' /proc/meminfo)
mkdir "$work/state" "$work/spool"
cat >"$SLURM_CONF" <<EOF
ClusterName=cditest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$controller_port
SlurmdPort=$node_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$work/munge/munge.socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU_Memory
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/filetxt
JobCompLoc=$work/jobcomp.txt
ReturnToService=2
SlurmdParameters=config_overrides
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory_mb State=UNKNOWN
PartitionName=$partition Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
slurmctld -D -i -f "$SLURM_CONF" >>"$work/slurmctld.log" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" -N "$node" >>"$work/slurmd.log" 2>&1 &
pids+=($!)
wait_for 60 "The SLURM node" sh -c "sinfo -h -N -o '%t' | grep -qx idle"

# Three sessions, one of them with a raw file missing.
sessions="$work/sessions"
mkdir "$sessions"
"$cdi" phantom "$sessions/alpha" --size 64x64x2 --level m >/dev/null
"$cdi" phantom "$sessions/beta" --size 64x32x4 --noise 0 --level m >/dev/null
"$cdi" phantom "$sessions/broken" --size 32x32x4 --level m >/dev/null
rm "$sessions/broken/phantomBy.raw"

# The README's command: the indented lines after its marker, up to the first blank line.
readme_command=$(awk '
  /<!-- slurm-command/ { found = 1; next }
  found && /^ +[^ ]/ { sub(/^      /, ""); print; started = 1; next }
  found && started && /^ *$/ { exit }' "$root/README.md")
[ -n "$readme_command" ] || fail "README.md has no SLURM command after its slurm-command marker"
fill() { # fill TEXT PLACEHOLDER VALUE: the placeholder must be there
  case "$1" in
    *"$2"*) printf '%s' "${1//"$2"/"$3"}" ;;
    *) fail "the README's SLURM command no longer holds '$2'" ;;
  esac
}
command=$(fill "$readme_command" PARTITION "$partition")
command=$(fill "$command" workflow/Snakefile "$root/workflow/Snakefile")
command=$(fill "$command" /data/sessions "$sessions")
command=$(fill "$command" /opt/cdi/bin/cdi "$cdi")
echo "The README's command, filled in:"
echo "$command"

run="$work/run" # Snakemake's own files (.snakemake/) go here
mkdir "$run"
started=$(date +%s)
# Without USER, as in a bare container: the README's command sees to it.
if ! run_workflow 300 "$command" "$work/snakemake.log"; then
  cat "$work/snakemake.log" >&2
  fail "the README's SLURM command did not finish"
fi
echo "The workflow took $(($(date +%s) - started)) s."

summary="$sessions/summary.csv"
[ -f "$summary" ] || fail "no summary.csv"
cat "$summary"
status=0
check() { # check DESCRIPTION COMMAND...
  local what=$1
  shift
  "$@" || {
    echo "FAILED: $what" >&2
    status=1
  }
}
check "summary has a row per session" test "$(wc -l <"$summary")" -eq 4
for session in alpha beta; do
  check "$session completed" grep -q "^$session,completed,[0-9.]*,[1-9]" "$summary"
done
check "the broken session's row names its missing raw file" \
  grep -q "^broken,stopped: The raw file 'phantomBy.raw' of the By dataset is missing" "$summary"

# Each session was a SLURM job of its own that SLURM saw complete: its job completion
# log (no accounting database needed) and, while SLURM still knows them, its jobs.
jobs=$(grep -c 'Name=snakejob_process' "$work/jobcomp.txt" || true)
check "three SLURM jobs of rule process, not $jobs" test "$jobs" -eq 3
check "every SLURM job COMPLETED" \
  sh -c "! grep 'Name=snakejob_process' '$work/jobcomp.txt' | grep -v 'JobState=COMPLETED'"
for id in $(sed -n 's/^JobId=\([0-9]*\) .*Name=snakejob_process.*/\1/p' "$work/jobcomp.txt"); do
  check "scontrol shows job $id COMPLETED" \
    sh -c "scontrol show job '$id' | grep -q 'JobState=COMPLETED'"
done
check "the summary was made by Snakemake itself, not as a SLURM job" \
  sh -c "! grep -q 'Name=snakejob_summary' '$work/jobcomp.txt'"

# A job that no node can hold: the workflow stops at once with one line, and submits
# nothing (SLURM would keep such a job pending for ever).
too_much_memory=$((memory_mb + 1000))
for case in "threads=64" "mem_mb=$too_much_memory"; do
  key=${case%%=*}
  asked=$(printf '%s' "$command" | sed -E "s/(^| )$key=[0-9]+/\1$case/")
  [ "$asked" != "$command" ] || fail "the README's SLURM command gives no $key"
  rm -rf "$run" && mkdir "$run"
  code=0
  run_workflow 120 "$asked" "$work/refused.log" || code=$?
  check "$case: the workflow stopped with an error" test "$code" -ne 0 -a "$code" -ne 124
  check "$case: one line says why" \
    grep -q "^cdi workflow: no node of partition '$partition' can run a session's job" \
    "$work/refused.log"
  check "$case: nothing was submitted" test "$(grep -c 'Name=snakejob' "$work/jobcomp.txt")" -eq 3
  check "$case: nothing is queued" test -z "$(squeue -h)"
  [ $status -eq 0 ] || cat "$work/refused.log" >&2
done

[ $status -eq 0 ] || { cat "$work/snakemake.log" >&2; exit 1; }
echo "The README's SLURM command ran on a one-node cluster; its jobs, summary and refusals are right."
