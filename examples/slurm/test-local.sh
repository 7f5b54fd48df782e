#!/usr/bin/env bash
# The cluster scripts beside this file on a real one-node Slurm brought up on this machine:
# installs slurm-wlm and munge when they are missing, starts munged (as the munge user),
# slurmctld and slurmd with the configuration, key, state, spool, log and pid files in a
# scratch folder, refuses a split whose parts depend on each other, converts a list of the
# benchmark's quick corpus as a job array of 4 parts with one damaged source, mends it and
# resubmits, and compares the files with a serial run. On the way out, whatever failed,
# every daemon it started is stopped by its pid file, no daemon may be left, and the
# scratch folder is removed. Runs as root; /etc is touched only by the packages' install.
set -uo pipefail

if [ $# -gt 1 ] || [[ ${1:-} == -* ]]; then
  echo "Usage: $0 [BUILD_DIR]   (the CMake build folder, default build; needs root)" >&2
  exit 2
fi
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$repo/build}" 2>/dev/null && pwd) || { echo "${1:-$repo/build} is not a folder" >&2; exit 2; }
for program in bin/VelornTool bin/VelornList bench/e2e/velorn_corpus; do
  [ -x "$build/$program" ] || { echo "$build/$program is missing; build the project first" >&2; exit 2; }
done
[ "$(id -u)" = 0 ] || { echo "$0 needs root: it installs packages and starts munged as the munge user" >&2; exit 2; }

# The way out reports on the script's own output even when a signal comes while a command
# of the script writes elsewhere; the daemons do not inherit these copies.
exec 3>&1 4>&2
passed=0 failed=0
ok() { echo "ok: $1"; passed=$((passed + 1)); }
not_ok() { echo "FAILED: $1"; failed=$((failed + 1)); }
expect() {
  local what=$1
  shift
  if "$@"; then ok "$what"; else not_ok "$what"; fi
}
die() {
  not_ok "$1"
  exit 1
}

# ---- Packages ------------------------------------------------------------------------------

missing=()
for package in slurm-wlm munge; do dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing ${missing[*]}"
  # Another apt run on the machine holds the lock for a while; wait for it.
  { apt-get -o DPkg::Lock::Timeout=600 update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
      "${missing[@]}"; } >/dev/null || { echo "installing ${missing[*]} failed" >&2; exit 1; }
fi

# ---- Scratch folder and the way out ---------------------------------------------------------

# The daemons' process names, one pgrep each (pgrep matches at most 15 characters).
daemons() { local name; for name in munged slurmctld slurmd slurmstepd; do pgrep -x "$name"; done; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velorn-slurm-XXXXXX")
# munged runs as the munge user and reaches its folder through this one.
chmod 0755 "$scratch"
conf="$scratch/slurm/slurm.conf"
export SLURM_CONF=$conf
declare -A started=()

# True for a process of this test: its command line, environment (a job step's SLURM_CONF)
# or working folder names the scratch folder. Daemons of any other Slurm are left alone.
ours() {
  { tr '\0' '\n' <"/proc/$1/cmdline" && tr '\0' '\n' <"/proc/$1/environ" && readlink "/proc/$1/cwd"; } 2>/dev/null |
    grep -qF -- "$scratch"
}
alive() { [ -n "$1" ] && [ -e "/proc/$1" ] && [ "$(ps -o stat= -p "$1" 2>/dev/null | cut -c1)" != Z ]; }

# Stops a daemon by the pid its pid file gave when it started: TERM, then KILL.
stop_daemon() {
  local name=$1 pid=${started[$1]:-} i
  alive "$pid" || return 0
  kill -TERM "$pid" 2>/dev/null
  for ((i = 0; i < 100; ++i)); do alive "$pid" || return 0; sleep 0.1; done
  echo "$name (pid $pid) did not stop on SIGTERM; killing it"
  kill -KILL "$pid" 2>/dev/null
  for ((i = 0; i < 50; ++i)); do alive "$pid" || return 0; sleep 0.1; done
}

finish() {
  local status=$? pid i left queued
  trap - EXIT INT TERM
  exec 1>&3 2>&4
  [ "$status" -eq 0 ] || [ "$failed" -ne 0 ] || not_ok "the test ended early, with exit status $status"
  if alive "${started[slurmctld]:-}"; then
    # Jobs still queued or running (a step that failed midway) end before the daemons.
    mapfile -t queued < <(squeue -h -o %A 2>/dev/null)
    [ ${#queued[@]} -eq 0 ] || scancel --quiet --full "${queued[@]}" 2>/dev/null
    for ((i = 0; i < 100; ++i)); do [ -z "$(squeue -h -o %A 2>/dev/null)" ] && break; sleep 0.1; done
  fi
  stop_daemon slurmd
  stop_daemon slurmctld
  stop_daemon munged
  # Neither a daemon nor a job step that outlived its slurmd may be left.
  left=""
  for pid in $(daemons; pgrep -f -- "$scratch"); do
    alive "$pid" && ours "$pid" && [[ $left != *" $pid("* ]] && left+=" $pid($(ps -o comm= -p "$pid"))"
  done
  if [ -z "$left" ]; then
    ok "no daemon of the test is left running"
  else
    not_ok "processes of the test still running:$left"
    for pid in $left; do kill -KILL "${pid%%(*}" 2>/dev/null; done
  fi
  if [ "$status" -ne 0 ] || [ "$failed" -ne 0 ]; then
    for log in "$scratch"/slurm/log/*.log "$scratch"/munge/munged.log; do
      [ -f "$log" ] && { echo "--- last lines of $log"; tail -n 15 "$log"; }
    done
  fi
  rm -rf "$scratch"
  echo "test-local: $passed passed, $failed failed"
  [ "$status" -eq 0 ] && [ "$failed" -eq 0 ] && exit 0
  exit 1
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits up to $1 tenths of a second for a command to succeed.
wait_for() {
  local tenths=$1 i
  shift
  for ((i = 0; i < tenths; ++i)); do "$@" && return 0; sleep 0.1; done
  return 1
}

# Reads a daemon's pid file once it is there.
record_pid() {
  local name=$1 file=$2
  wait_for 100 test -s "$file" || die "$name wrote no pid file ($file)"
  started[$name]=$(cat "$file")
  alive "${started[$name]}" || die "$name (pid ${started[$name]}) ended right after it started"
}

# ---- munged ---------------------------------------------------------------------------------

munge_dir="$scratch/munge"
install -d -o munge -g munge -m 0755 "$munge_dir"
# The key lives in the scratch folder: the system's /etc/munge is neither read nor written.
runuser -u munge -- mungekey --create --keyfile="$munge_dir/munge.key" || die "mungekey made no key"
runuser -u munge -- munged --key-file="$munge_dir/munge.key" --socket="$munge_dir/munge.socket" \
  --pid-file="$munge_dir/munged.pid" --log-file="$munge_dir/munged.log" --seed-file="$munge_dir/munged.seed" \
  </dev/null >/dev/null 2>&1 3>&- 4>&- || die "munged did not start"
record_pid munged "$munge_dir/munged.pid"
munge -S "$munge_dir/munge.socket" -n | unmunge -S "$munge_dir/munge.socket" >/dev/null ||
  die "munged does not decode its own credential"

# ---- slurmctld and slurmd -------------------------------------------------------------------

# Two TCP ports nothing on the machine listens on, below the range of the system's
# ephemeral ports (32768 up), which outgoing connections take.
listening() {
  cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | awk 'NR > 1 && $4 == "0A" { split($2, a, ":"); print a[2] }'
}
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 12000))
    [ "$port" != "${1:-}" ] && ! listening | grep -qix "$(printf '%04x' "$port")" && { echo "$port"; return; }
  done
}
controller_port=$(free_port)
node_port=$(free_port "$controller_port")
cpus=$(nproc)
mkdir -p "$scratch/slurm/state" "$scratch/slurm/spool" "$scratch/slurm/log"
: >"$scratch/slurm/plugstack.conf"
cat >"$conf" <<EOF
ClusterName=velorntest
SlurmctldHost=localhost
SlurmctldPort=$controller_port
SlurmdPort=$node_port
SlurmUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$munge_dir/munge.socket
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
# sbatch --wait polls at most every 8 s when finished jobs are kept at least 16 s (32 s with
# the default 300), and batch jobs start without the scheduler's 3 s of delay.
MinJobAge=16
SchedulerParameters=batch_sched_delay=0
MpiDefault=none
ReturnToService=2
StateSaveLocation=$scratch/slurm/state
SlurmdSpoolDir=$scratch/slurm/spool
SlurmctldPidFile=$scratch/slurm/slurmctld.pid
SlurmdPidFile=$scratch/slurm/slurmd.pid
SlurmctldLogFile=$scratch/slurm/log/slurmctld.log
SlurmdLogFile=$scratch/slurm/log/slurmd.log
PlugStackConfig=$scratch/slurm/plugstack.conf
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF
slurmctld -f "$conf" </dev/null >/dev/null 2>&1 3>&- 4>&- || die "slurmctld did not start"
record_pid slurmctld "$scratch/slurm/slurmctld.pid"
slurmd -f "$conf" -N localhost </dev/null >/dev/null 2>&1 3>&- 4>&- || die "slurmd did not start"
record_pid slurmd "$scratch/slurm/slurmd.pid"
node_idle() { [ "$(sinfo -h -n localhost -o %T 2>/dev/null)" = idle ]; }
wait_for 300 node_idle || die "the node localhost did not come up idle: $(sinfo -h -n localhost -o %T 2>&1)"
ok "one-node Slurm up: munged, slurmctld and slurmd on ports $controller_port and $node_port, $cpus processors"

# ---- The corpus, the folders and the list -----------------------------------------------------

corpus="$scratch/corpus"
mkdir -p "$corpus"
"$build/bench/e2e/velorn_corpus" --quick "$corpus" >/dev/null || die "velorn_corpus wrote no corpus"
mapfile -t names < <(cut -d' ' -f1 "$corpus/corpus.txt")
[ ${#names[@]} -eq 4 ] || die "the quick corpus holds ${#names[@]} textures, not 4"
# A job is a folder holding only its sources: folder, source extension, list fields.
jobs=(
  "cube|PNG|target=dds format=0 mips=0 setting=0 cube=1 faces=1 volume=0 slices=0"
  "raw|BMP|target=dds format=0 mips=0 setting=0 cube=0 faces=0 volume=0 slices=0"
  "png|TGA|target=png format=0 mips=0 setting=5 cube=0 faces=0 volume=0 slices=0"
  "dxt5|PNG|target=dds format=DXT5 mips=0 setting=0 cube=0 faces=0 volume=0 slices=0"
  "tga|JPG|target=tga format=0 mips=0 setting=1 cube=0 faces=0 volume=0 slices=0"
  "dxt1|PNG|target=dds format=DXT1 mips=0 setting=0 cube=0 faces=0 volume=0 slices=0"
)
mkdir -p "$scratch/lists" "$scratch/serial" "$scratch/slurm-run"
# 20 entries, parts of 5: the one-face cube map of entry 1 stays in force for the DDS
# entries of every later part (a part's first DDS entry carries it), and part 3 converts
# dxt5/tex01, ends at the damaged dxt5/tex02 and leaves dxt5/tex03, tga/tex00 and tga/tex01.
for job in "${jobs[@]}"; do
  IFS='|' read -r folder extension fields <<<"$job"
  mkdir -p "$scratch/serial/$folder"
  for texture in "${names[@]}"; do
    [ "$folder" != cube ] || [ "$texture" = tex03 ] || continue
    [ "$folder" != dxt1 ] || [ "$texture" != tex03 ] || continue
    cp "$corpus/$texture.$extension" "$scratch/serial/$folder/"
    echo "source=$folder/$texture.$extension $fields alpha=0"
  done
done >"$scratch/lists/set.txt"
"$build/bin/VelornList" "$scratch/lists/set.txt" "$scratch/lists/set.vln" || die "VelornList refused the list"
cp -r "$scratch/serial/." "$scratch/slurm-run/"

(cd "$scratch/serial" && "$build/bin/VelornTool" -vln "$scratch/lists/set.vln" --exit-status >"$scratch/serial.log" 2>&1) ||
  die "the serial run failed: $(tail -n 1 "$scratch/serial.log")"
expect "the serial run converts all 20 entries" grep -qx "Files converted: 20/20" "$scratch/serial.log"
# The cube map flag (DDSCAPS2_CUBEMAP in the header's caps2) of entry 1, in a DDS file of part 4.
cube_flag() { [ $(($(od -An -tu4 -j112 -N4 "$1") & 0x200)) != 0 ]; }
expect "the cube map setting of entry 1 is in force in part 4" cube_flag "$scratch/serial/dxt1/tex02.DDS"

submit() {
  (cd "$1" && shift && timeout 300 "$repo/examples/slurm/velorn-submit.sh" --bin "$build/bin" "$@")
}
# Each array task's "K STATE EXIT" as the controller reports them.
tasks_of() {
  scontrol -o show job "$1" | tr ' ' '\n' | awk -F= '
    $1 == "ArrayTaskId" { k = $2 } $1 == "JobState" { s = $2 } $1 == "ExitCode" { print k, s, $2 }' | sort -n
}
submitted_job() { sed -n 's/^Submitted array job \([0-9]*\) .*/\1/p' "$1"; }

# ---- A split whose parts depend on each other is refused ----------------------------------------

mkdir -p "$scratch/dependent/walls"
cp "$corpus/tex03.TGA" "$scratch/dependent/walls/brick.TGA"
cat >"$scratch/lists/dependent.txt" <<EOF
source=walls/brick.TGA target=png format=0 mips=0 alpha=0 setting=5 cube=0 faces=0 volume=0 slices=0
source=walls/brick.PNG target=dds format=DXT5 mips=0 alpha=0 setting=0 cube=0 faces=0 volume=0 slices=0
EOF
"$build/bin/VelornList" "$scratch/lists/dependent.txt" "$scratch/lists/dependent.vln" || die "VelornList refused a list"
submit "$scratch/dependent" "$scratch/lists/dependent.vln" 2 >"$scratch/dependent.log" 2>&1
status=$?
cat "$scratch/dependent.log"
expect "dependent parts: the submission fails" test "$status" = 1
expect "dependent parts: the entries are named" \
  grep -qF 'entry 2 (part 2) reads "walls/brick.PNG", which entry 1 (part 1) writes' "$scratch/dependent.log"
nothing_submitted() { [ -z "$(find "$scratch/lists" -name 'dependent.?*.*')" ] && [ -z "$(squeue -h)" ]; }
expect "dependent parts: nothing is split or submitted" nothing_submitted

# ---- Four parts, one damaged source ------------------------------------------------------------

damaged="$scratch/slurm-run/dxt5/tex02.PNG"
head -c 50000 "$corpus/tex02.PNG" >"$damaged.part" && mv "$damaged.part" "$damaged"
per_task=$((cpus >= 2 ? 2 : 1))
submit "$scratch/slurm-run" "$scratch/lists/set.vln" 4 --cpus-per-task="$per_task" >"$scratch/first.log" 2>&1
status=$?
cat "$scratch/first.log"
expect "first submission: ends with 1 for the failed part" test "$status" = 1
first_job=$(submitted_job "$scratch/first.log")
[ -n "$first_job" ] || die "the first submission named no job"
expect "first submission: task 3 failed with exit code 2, tasks 1, 2 and 4 completed" \
  test "$(tasks_of "$first_job")" = "$(printf '1 COMPLETED 0:0\n2 COMPLETED 0:0\n3 FAILED 2:0\n4 COMPLETED 0:0')"
expect "first submission: the states and summary lines of the parts" \
  grep -qx 'part 3: FAILED (exit code 2)  EImagingError: Error while loading images from file "dxt5/tex02.PNG".*' \
  "$scratch/first.log"
expect "first submission: part 1 converted its 5 entries" grep -qx 'part 1: COMPLETED  Files converted: 5/5' \
  "$scratch/first.log"

# The parts that completed wrote what the serial run wrote; part 3 stopped at its damaged source.
differences() {
  diff -r -q "$scratch/serial" "$scratch/slurm-run" 2>&1 | sed "s|$scratch/||g" | sort
}
expected_differences=$(printf '%s\n' \
  "Files serial/dxt5/tex02.PNG and slurm-run/dxt5/tex02.PNG differ" \
  "Only in serial/dxt5: tex02.DDS" "Only in serial/dxt5: tex03.DDS" \
  "Only in serial/tga: tex00.TGA" "Only in serial/tga: tex01.TGA" | sort)
expect "first submission: every file but part 3's from the damaged source on is the serial run's" \
  test "$(differences)" = "$expected_differences"

# ---- Mended and submitted again: only part 3 runs -------------------------------------------------

cp "$corpus/tex02.PNG" "$damaged"
submit "$scratch/slurm-run" "$scratch/lists/set.vln" 4 --cpus-per-task="$per_task" >"$scratch/second.log" 2>&1
status=$?
cat "$scratch/second.log"
expect "second submission: ends with 0" test "$status" = 0
second_job=$(submitted_job "$scratch/second.log")
{ [ -n "$second_job" ] && [ "$second_job" != "$first_job" ]; } || die "the second submission named no new job"
expect "second submission: the array holds part 3 alone, and it completed" \
  test "$(tasks_of "$second_job")" = "3 COMPLETED 0:0"
expect "second submission: the other parts are reported as converted earlier" \
  test "$(grep -c '^part [124]: COMPLETED earlier  Files converted: 5/5$' "$scratch/second.log")" = 3
expect "the files equal the serial run's" test -z "$(differences)"
