#!/usr/bin/env bash
# Runs VelornTool on the sample textures: copies examples/samples into a fresh scratch
# folder, writes the recovery list from examples/demo.txt there with VelornList, runs the
# tool with the scratch folder as its working directory and shows what it wrote. The
# repository is never written to.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "Usage: $0 BUILD_DIR   (the CMake build folder holding bin/VelornTool and bin/VelornList)" >&2
  exit 2
fi

build=$(cd "$1" && pwd)
examples=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tool="$build/bin/VelornTool"
list_maker="$build/bin/VelornList"
for program in "$tool" "$list_maker"; do
  if [ ! -x "$program" ]; then
    echo "$program is missing; build the project first" >&2
    exit 1
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velorn-demo-XXXXXX")
cp "$examples"/samples/* "$scratch"/
"$list_maker" "$examples/demo.txt" "$scratch/demo.vln"

(cd "$scratch" && "$tool" -vln demo.vln)

echo
echo "The samples, the list and the converted files are in $scratch:"
ls -l "$scratch"
