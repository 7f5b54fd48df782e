#!/bin/bash
# One part of a split recovery list as one task of a Slurm job array:
#
#   sbatch --array=1-N examples/slurm/velorn-part.sbatch LIST [VELORN_TOOL]
#
# Task K converts part K of LIST, the list `VelornList --split N LIST` wrote beside it
# (set.vln gives set.K.vln), in a run of its own with one worker per processor of the task,
# and ends with the tool's --exit-status, so a part that did not convert every entry shows
# as a failed task. The list's names are taken from the job's working folder: the folder
# sbatch ran in, unless --chdir names another. VELORN_TOOL defaults to VelornTool on the
# PATH of the node.
#SBATCH --job-name=velorn
set -u

if [ $# -lt 1 ] || [ $# -gt 2 ] || [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
  echo "Usage: sbatch --array=1-N $0 LIST [VELORN_TOOL]   (each task converts one part of LIST)" >&2
  exit 2
fi
list=$1
tool=${2:-VelornTool}

# The part's name as --split makes it: the part number before the list's extension.
folder=$(dirname -- "$list")
name=$(basename -- "$list")
if [[ $name == ?*.* ]]; then
  part="$folder/${name%.*}.$SLURM_ARRAY_TASK_ID.${name##*.}"
else
  part="$folder/$name.$SLURM_ARRAY_TASK_ID"
fi
if [ ! -f "$part" ]; then
  echo "velorn-part: $part does not exist; write the parts first: VelornList --split N $list" >&2
  exit 2
fi

exec "$tool" -vln "$part" --exit-status -j "${SLURM_CPUS_PER_TASK:-1}"
