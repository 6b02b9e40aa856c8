# A Slurm cluster of this one machine, for the cluster tests (sourced): a
# munge daemon with a key of its own, slurmctld and slurmd on free ports of
# the loopback, and their configuration, state, logs and pid files, all in
# one folder. No cgroups: processes are tracked through /proc
# (proctrack/linuxproc) and tasks are not bound (task/none), so that it runs
# in a container as on a bare machine. Nothing is started through an init
# system: each daemon runs in the foreground as a child of the test's shell.
#
#   start_slurm DIR   starts it and waits until its node takes jobs; SLURM_CONF
#                     points Slurm's commands at it
#   stop_slurm        cancels every job and stops the daemons (for a trap)

slurm_pids=()

# Fails the test with a message and the daemons' logs.
slurm_fail() {
  echo "one-machine Slurm: $*" >&2
  local log
  for log in "$slurm_dir"/*.log "$slurm_dir"/munge/*.log; do
    [ -f "$log" ] && { echo "--- $log" >&2; tail -n 30 "$log" >&2; }
  done
  exit 1
}

# Waits until the command succeeds, while every daemon still runs; fails
# after the given number of seconds, which only guards against a hang.
slurm_wait_for() {
  local what=$1 seconds=$2 pid
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    for pid in "${slurm_pids[@]}"; do
      kill -0 "$pid" 2>/dev/null || slurm_fail "a daemon (pid $pid) stopped while waiting for $what"
    done
    [ "$SECONDS" -lt "$deadline" ] || slurm_fail "no $what after ${seconds}s"
    sleep 0.2
  done
}

# The TCP ports something listens on, from the kernel's tables.
listening_ports() {
  local slot address remote state rest
  cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | while read -r slot address remote state rest; do
    [ "$state" = 0A ] && echo $((16#${address##*:}))
  done
  return 0
}

# count ports from first on that nothing listens on.
free_ports() {
  local port=$1 count=$2 used
  used=" $(listening_ports | tr '\n' ' ') "
  while [ "$count" -gt 0 ]; do
    if [[ $used != *" $port "* ]]; then
      echo "$port"
      count=$((count - 1))
    fi
    port=$((port + 1))
  done
}

node_takes_jobs() { [ "$(sinfo --noheader --format=%T)" = idle ]; }

# Whether a job step still runs on the node: each has a socket in the spool
# folder while its slurmstepd does, which may outlive the job's end by a
# moment.
steps_run() { compgen -G "$slurm_dir/spool/localhost_*" >/dev/null; }

start_slurm() {
  slurm_dir=$1
  mkdir -p "$slurm_dir/munge" "$slurm_dir/spool" "$slurm_dir/state"
  chmod 700 "$slurm_dir/munge"
  local socket=$slurm_dir/munge/munge.socket
  mungekey --create --keyfile="$slurm_dir/munge/munge.key"
  # --force: munged will not otherwise run as root, as the tests do in CI.
  munged --foreground --force --socket="$socket" --key-file="$slurm_dir/munge/munge.key" \
    --log-file="$slurm_dir/munge/munged.log" --pid-file="$slurm_dir/munge/munged.pid" \
    --seed-file="$slurm_dir/munge/munged.seed" >"$slurm_dir/munge/munged.out" 2>&1 &
  slurm_pids+=($!)
  slurm_wait_for "munge socket" 60 test -S "$socket"

  local ports user host
  ports=($(free_ports 26817 2))
  user=$(id -un)
  # slurmctld must run on a host its configuration names, by the name the
  # machine gives itself; the address spares looking the name up.
  host=$(uname -n | cut -d. -f1)
  cat >"$slurm_dir/slurm.conf" <<CONF
ClusterName=dendrix-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=${ports[0]}
SlurmdPort=${ports[1]}
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$slurm_dir/state
SlurmdSpoolDir=$slurm_dir/spool
SlurmctldPidFile=$slurm_dir/slurmctld.pid
SlurmdPidFile=$slurm_dir/slurmd.pid
SlurmctldLogFile=$slurm_dir/slurmctld.log
SlurmdLogFile=$slurm_dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
MailProg=/bin/true
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=localhost Default=YES MaxTime=INFINITE State=UP
CONF
  export SLURM_CONF=$slurm_dir/slurm.conf
  # -i: no state of an earlier cluster to recover.
  slurmctld -D -i >"$slurm_dir/slurmctld.out" 2>&1 &
  slurm_pids+=($!)
  # -N: the node is localhost whatever the machine's name.
  slurmd -D -N localhost >"$slurm_dir/slurmd.out" 2>&1 &
  slurm_pids+=($!)
  slurm_wait_for "idle node" 120 node_takes_jobs
}

stop_slurm() {
  [ ${#slurm_pids[@]} -gt 0 ] || return 0
  # The jobs first, while the daemons that run them are there.
  if timeout 20 scancel --user="$(id -un)" 2>/dev/null; then
    local deadline=$((SECONDS + 60))
    while { [ -n "$(timeout 20 squeue --noheader 2>/dev/null)" ] || steps_run; } && [ "$SECONDS" -lt "$deadline" ]; do
      sleep 0.2
    done
  fi
  # slurmd, slurmctld, then munge, which the others talk to as they stop.
  local i
  for ((i = ${#slurm_pids[@]} - 1; i >= 0; i--)); do
    kill "${slurm_pids[i]}" 2>/dev/null || true
    wait "${slurm_pids[i]}" 2>/dev/null || true
  done
  slurm_pids=()
}
