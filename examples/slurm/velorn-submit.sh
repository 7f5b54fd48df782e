#!/usr/bin/env bash
# Converts a recovery list on a Slurm cluster: checks that the N parts of the list may run
# side by side (VelornList --split-check), splits it, submits the parts as one job array
# of velorn-part.sbatch, waits for it and prints every part's state and the last line of
# its report. Run again with the same list and part count, it resubmits only the parts
# that have not converted yet. See the README's cluster section.
set -uo pipefail

usage() {
  cat >&2 <<'EOF'
Usage: velorn-submit.sh [--bin DIR] LIST N [SBATCH_OPTION...]
  LIST           the recovery list; its names are taken from the current folder, as the
                 jobs take them. The parts, their reports (STEM.K.out, STEM.K.err) and the
                 submission's state (STEM.slurm-state) are written beside it.
  N              the number of parts, one array task each
  --bin DIR      the folder holding VelornTool and VelornList, at a path every node sees
                 (default: the folder of VelornTool on the PATH, else build/bin of this
                 repository)
  SBATCH_OPTION  passed to sbatch (--partition=..., --cpus-per-task=8, --time=...); the
                 script sets --array, --wait, --output, --error and --chdir itself
Exit code: 0 when every part converted, 1 when a part did not (run the command again once
it is mended) or the parts depend on each other, 2 for a wrong command line or a
submission that failed.
EOF
  exit 2
}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bin=""
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) [ $# -ge 2 ] || usage; bin=$2; shift 2 ;;
    -h | --help) usage ;;
    *) break ;;
  esac
done
[ $# -ge 2 ] || usage
list=$1 parts=$2
shift 2
sbatch_options=("$@")
[[ $parts =~ ^[1-9][0-9]*$ ]] || { echo "velorn-submit: the part count must be a whole number from 1 up, not '$parts'" >&2; exit 2; }
for option in "${sbatch_options[@]}"; do
  case "$option" in
    -a | -a* | --array | --array=* | -W | --wait | -o | -o* | --output | --output=* | -e | -e* | --error | --error=* | \
      -D | -D* | --chdir | --chdir=*)
      echo "velorn-submit: $option is set by the script itself" >&2
      exit 2 ;;
  esac
done

if [ -z "$bin" ]; then
  if found=$(command -v VelornTool); then bin=$(dirname "$found"); else bin="$here/../../build/bin"; fi
fi
bin=$(cd "$bin" 2>/dev/null && pwd) || { echo "velorn-submit: $bin is not a folder" >&2; exit 2; }
tool="$bin/VelornTool" list_maker="$bin/VelornList"
for program in "$tool" "$list_maker"; do
  [ -x "$program" ] || { echo "velorn-submit: $program is missing (--bin names the folder of both tools)" >&2; exit 2; }
done
command -v sbatch >/dev/null || { echo "velorn-submit: sbatch is not on the PATH; run this on a machine of the cluster" >&2; exit 2; }
[ -f "$list" ] || { echo "velorn-submit: $list does not exist" >&2; exit 1; }

# The names --split gives the parts (set.vln: set.K.vln), and the reports' and state's.
folder=$(cd "$(dirname -- "$list")" && pwd)
name=$(basename -- "$list")
if [[ $name == ?*.* ]]; then stem=${name%.*} extension=".${name##*.}"; else stem=$name extension=""; fi
list="$folder/$name"
part_file() { echo "$folder/$stem.$1$extension"; }
report_file() { echo "$folder/$stem.$1.$2"; }
state_file="$folder/$stem.slurm-state"

# ---- What an earlier submission of the same list and part count converted -----------------

list_hash=$(sha256sum <"$list" | cut -d' ' -f1)
declare -A done_before=()
if [ -f "$state_file" ]; then
  if [ "$(sed -n 's/^list //p' "$state_file")" = "$list_hash" ] && [ "$(sed -n 's/^parts //p' "$state_file")" = "$parts" ]; then
    while read -r k; do done_before[$k]=1; done < <(sed -n 's/^done //p' "$state_file")
  else
    echo "The list or the part count changed since the last submission: every part runs"
  fi
fi

# ---- The check and the split -------------------------------------------------------------

check=$("$list_maker" --split-check "$parts" "$list")
status=$?
if [ "$status" -ne 0 ]; then
  [ -z "$check" ] || printf '%s\n' "$check" | sed 's/^/  /'
  if [ "$status" = 1 ] && [ -n "$check" ]; then
    echo "velorn-submit: the parts of $name depend on each other (above), so they cannot run side by side;" \
      "nothing was submitted. Run them one after the other, or split the list into parts that do not share files." >&2
  fi
  exit 1
fi
echo "$check"
"$list_maker" --split "$parts" "$list" || exit 1
for ((k = 1; k <= parts; ++k)); do
  [ -f "$(part_file "$k")" ] || { echo "velorn-submit: VelornList did not write $(part_file "$k")" >&2; exit 2; }
done

todo=()
for ((k = 1; k <= parts; ++k)); do [ -n "${done_before[$k]:-}" ] || todo+=("$k"); done

# 1 2 3 5 as 1-3,5 for --array.
ranges() {
  local text="" first=$1 last=$1 k
  shift
  for k in "$@" ""; do
    if [ -n "$k" ] && [ "$k" -eq $((last + 1)) ]; then last=$k; continue; fi
    text+="${text:+,}$first$([ "$last" = "$first" ] || echo "-$last")"
    first=$k last=$k
  done
  echo "$text"
}
# "part 3" or "parts 1-3,5".
part_words() { if [[ $1 == *[,-]* ]]; then echo "parts $1"; else echo "part $1"; fi; }

# ---- The job array -------------------------------------------------------------------------

# Each task's state and exit code, "K STATE EXIT", from the controller while it still holds
# the finished job, else from the accounting database.
task_states() {
  local words word k state code
  scontrol -o show job "$1" 2>/dev/null | while read -r -a words; do
    k="" state="" code=""
    for word in "${words[@]}"; do
      case "$word" in
        ArrayTaskId=*) k=${word#*=} ;;
        JobState=*) state=${word#*=} ;;
        ExitCode=*) code=${word#*=} ;;
      esac
    done
    [[ $k =~ ^[0-9]+$ ]] && echo "$k $state $code"
  done
  sacct -n -P -X -j "$1" --format=JobID,State,ExitCode 2>/dev/null |
    awk -F'|' '$1 ~ /_[0-9]+$/ { sub(/.*_/, "", $1); split($2, s, " "); print $1, s[1], $3 }'
}

declare -A state_of=() exit_of=()
job=""
if [ ${#todo[@]} -gt 0 ]; then
  array=$(ranges "${todo[@]}")
  # sbatch expands %a in the report names; a % of the folder's name stays one.
  pattern="${folder//%/%%}/${stem//%/%%}.%a"
  job_file=$(mktemp "${TMPDIR:-/tmp}/velorn-submit-XXXXXX")
  trap 'rm -f "$job_file"' EXIT
  # sbatch prints the job's number as soon as it is queued and then waits for every task.
  sbatch --parsable --wait --array="$array" --chdir="$PWD" --output="$pattern.out" --error="$pattern.err" \
    "${sbatch_options[@]}" "$here/velorn-part.sbatch" "$list" "$tool" >"$job_file" &
  waiter=$!
  # The job goes on without this script; a waiting sbatch left behind would only wait.
  trap 'kill "$waiter" 2>/dev/null; echo "velorn-submit: stopped waiting; the job goes on${job:+ (scancel $job stops it)}" >&2; exit 130' INT TERM
  while kill -0 "$waiter" 2>/dev/null && [ ! -s "$job_file" ]; do sleep 0.2; done
  job=$(head -n 1 "$job_file" | cut -d';' -f1)
  [ -z "$job" ] || echo "Submitted array job $job for $(part_words "$array") of $name; waiting for it (scancel $job stops it)"
  wait "$waiter"
  job=$(head -n 1 "$job_file" | cut -d';' -f1)
  [[ $job =~ ^[0-9]+$ ]] || { echo "velorn-submit: sbatch did not submit the job" >&2; exit 2; }
  while read -r k state code; do
    state_of[$k]=$state exit_of[$k]=$code
  done < <(task_states "$job" | awk '!seen[$1]++')
fi

# ---- Every part's state and the last line of its report ------------------------------------

converted=0 failed=()
{
  echo "list $list_hash"
  echo "parts $parts"
} >"$state_file.new"
for ((k = 1; k <= parts; ++k)); do
  summary=$(awk 'NF { line = $0 } END { print line }' "$(report_file "$k" out)" 2>/dev/null)
  if [ -n "${done_before[$k]:-}" ]; then
    state="COMPLETED earlier"
  else
    state=${state_of[$k]:-UNKNOWN}
    [ "$state" = COMPLETED ] || [ -z "${exit_of[$k]:-}" ] || state+=" (exit code ${exit_of[$k]%%:*})"
  fi
  echo "part $k: $state  ${summary:-(no report)}"
  if [ -n "${done_before[$k]:-}" ] || [ "$state" = COMPLETED ]; then
    converted=$((converted + 1))
    echo "done $k" >>"$state_file.new"
  else
    failed+=("$k")
  fi
done
mv "$state_file.new" "$state_file"

if [ ${#failed[@]} -eq 0 ]; then
  echo "All $parts parts of $name converted"
  exit 0
fi
which=$(part_words "$(ranges "${failed[@]}")")
echo "$converted of $parts parts of $name converted; $which did not. Mend what the reports name" \
  "($folder/$stem.K.out and .err for part K) and run the same command again: it resubmits $which alone."
exit 1
