#!/usr/bin/env bash
# The end-to-end benchmark: generates the seeded texture corpus once into a scratch folder,
# writes one recovery list per job with VelornList, and runs every job with VelornTool and
# with the peer programs that can do it (ImageMagick's convert, nvcompress) on the same
# files, in interleaved rounds. Prints the medians of wall and CPU seconds, peak memory and
# megapixels per second per job and tool, and records the SHA-256 of every file VelornTool
# wrote so that another build can be checked for byte-identical output.
# See bench/e2e/README.md.
set -uo pipefail

usage() {
  cat >&2 <<'EOF'
Usage: bench/e2e/run.sh BUILD_DIR [--quick] [--runs N] [--jobs ID,ID...] [--hashes FILE] [--check FILE] [--keep]
  BUILD_DIR      CMake build folder holding bin/VelornTool, bin/VelornList and bench/e2e/velorn_corpus
  --quick        four small textures instead of the 40-texture corpus (a smoke run)
  --runs N       interleaved rounds, at least 3 (default 3); the table shows the medians
  --jobs IDS     only these jobs (comma-separated ids, see the table or README.md)
  --hashes FILE  write the SHA-256 of the corpus and of every file VelornTool wrote to FILE
  --check FILE   compare those hashes with FILE (written by --hashes); exit code 1 on any difference
  --keep         keep the scratch folder (corpus, logs, per-round figures) instead of removing it
EOF
  exit 2
}

# ---- Arguments -----------------------------------------------------------------------------

[ $# -ge 1 ] || usage
case "$1" in -*) usage ;; esac
build_arg=$1
shift
quick=0 runs=3 only_jobs="" hashes_out="" hashes_check="" keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --runs) [ $# -ge 2 ] || usage; runs=$2; shift ;;
    --jobs) [ $# -ge 2 ] || usage; only_jobs=$2; shift ;;
    --hashes) [ $# -ge 2 ] || usage; hashes_out=$2; shift ;;
    --check) [ $# -ge 2 ] || usage; hashes_check=$2; shift ;;
    --keep) keep=1 ;;
    *) usage ;;
  esac
  shift
done
if ! [[ $runs =~ ^[0-9]+$ ]] || [ "$runs" -lt 3 ]; then
  echo "--runs needs a number of at least 3 (a median of fewer rounds says little)" >&2
  exit 2
fi
absolute() { case "$1" in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
[ -z "$hashes_out" ] || hashes_out=$(absolute "$hashes_out")
if [ -n "$hashes_check" ]; then
  hashes_check=$(absolute "$hashes_check")
  [ -f "$hashes_check" ] || { echo "$hashes_check does not exist" >&2; exit 2; }
fi

build=$(cd "$build_arg" 2>/dev/null && pwd) || { echo "$build_arg is not a folder" >&2; exit 2; }
tool="$build/bin/VelornTool"
list_maker="$build/bin/VelornList"
generator="$build/bench/e2e/velorn_corpus"
for program in "$tool" "$list_maker" "$generator"; do
  if [ ! -x "$program" ]; then
    echo "$program is missing; build it first: cmake --build $build --target VelornTool VelornList velorn_corpus" >&2
    exit 1
  fi
done
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)
notes=()
[ "$build_type" = Release ] || notes+=("the build in $build is '${build_type:-unknown}', not Release: its figures are not the ones to compare")

# ---- The jobs -------------------------------------------------------------------------------
# id | source extension | target extension | VelornList fields | ImageMagick arguments and
# output prefix | nvcompress arguments (empty: nvcompress cannot do the job) | description

JOBS=(
  "png-dxt5|PNG|DDS|target=dds format=DXT5 mips=0 setting=0|-define dds:compression=dxt5||-fast -bc3|PNG to DDS, full mip chain, DXT5"
  "png-dxt1|PNG|DDS|target=dds format=DXT1 mips=0 setting=0|-define dds:compression=dxt1||-fast -bc1|PNG to DDS, full mip chain, DXT1"
  "bmp-dds|BMP|DDS|target=dds format=0 mips=0 setting=0|-define dds:compression=none|||BMP to DDS, full mip chain, uncompressed"
  "tga-png|TGA|PNG|target=png format=0 mips=0 setting=5|-define png:compression-level=5 -define png:compression-filter=4|PNG32:||TGA to PNG, level 5"
  "png-tga|PNG|TGA|target=tga format=0 mips=0 setting=1|-compress RLE|||PNG to TGA, run-length coded"
  "jpg-png|JPG|PNG|target=png format=0 mips=0 setting=5|-define png:compression-level=5 -define png:compression-filter=4|PNG24:||JPEG to PNG, level 5"
)
job_field() { local IFS='|'; local -a f; read -ra f <<<"$1"; echo "${f[$2]}"; }

selected=()
for job in "${JOBS[@]}"; do
  id=$(job_field "$job" 0)
  if [ -z "$only_jobs" ] || [[ ",$only_jobs," == *",$id,"* ]]; then selected+=("$job"); fi
done
[ ${#selected[@]} -gt 0 ] || { echo "--jobs names no known job" >&2; exit 2; }

# ---- Setup: the measuring program and the peers ----------------------------------------------

apt_ready=-1
apt_install() {
  if [ "$apt_ready" -lt 0 ]; then
    apt_ready=0
    if command -v apt-get >/dev/null && [ "$(id -u)" = 0 ]; then
      echo "Updating the package lists for: $*"
      apt-get update -qq >/dev/null 2>&1 && apt_ready=1
    fi
  fi
  [ "$apt_ready" = 1 ] || return 1
  echo "Installing $*"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" >/dev/null 2>&1
}

[ -x /usr/bin/time ] || apt_install time
if [ ! -x /usr/bin/time ]; then
  echo "GNU time (/usr/bin/time, Debian package 'time') is missing and could not be installed" >&2
  exit 1
fi
# The binary of Debian's imagemagick package is the one measured, found by its own path.
convert_bin=/usr/bin/convert
[ -x "$convert_bin" ] || apt_install imagemagick
[ -x "$convert_bin" ] || convert_bin=""
nvcompress_bin=$(command -v nvcompress || true)
if [ -z "$nvcompress_bin" ]; then
  apt_install libnvtt-bin
  nvcompress_bin=$(command -v nvcompress || true)
fi
[ -n "$convert_bin" ] || notes+=("ImageMagick is not installed and could not be installed: its rows are skipped")
[ -n "$nvcompress_bin" ] || notes+=("nvcompress (libnvtt-bin) is not installed and could not be installed: its rows are skipped")

# Every program runs on one thread, as the tool does.
export OMP_NUM_THREADS=1 MAGICK_THREAD_LIMIT=1

# ---- Scratch folder and corpus ---------------------------------------------------------------

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velorn-e2e-XXXXXX")
finish() {
  if [ "$keep" = 1 ]; then echo "The scratch folder stays: $scratch"; else rm -rf "$scratch"; fi
}
trap finish EXIT
corpus="$scratch/corpus"
mkdir -p "$corpus" "$scratch/lists" "$scratch/peers" "$scratch/logs" "$scratch/work"

echo "Generating the corpus in $corpus"
generator_args=()
[ "$quick" = 1 ] && generator_args+=(--quick)
if ! "$generator" "${generator_args[@]}" "$corpus" >"$scratch/logs/corpus.log" 2>&1; then
  notes+=("the corpus generator reported failures (above); the jobs whose sources are missing do not run")
fi
sed 's/^/  /' "$scratch/logs/corpus.log"
mapfile -t names < <(cut -d' ' -f1 "$corpus/corpus.txt" 2>/dev/null)
[ ${#names[@]} -gt 0 ] || { echo "the corpus generator wrote no manifest" >&2; exit 1; }
pixels=$(awk '{ s += $2 * $3 } END { print s }' "$corpus/corpus.txt")
megapixels=$(awk -v p="$pixels" 'BEGIN { printf "%.2f", p / 1e6 }')
corpus_label="$([ "$quick" = 1 ] && echo quick || echo full) corpus: ${#names[@]} textures, $pixels pixels"

# ---- Lists and peer scripts per job ----------------------------------------------------------

runnable=()
for job in "${selected[@]}"; do
  id=$(job_field "$job" 0) src=$(job_field "$job" 1) dst=$(job_field "$job" 2)
  missing=0
  for name in "${names[@]}"; do [ -s "$corpus/$name.$src" ] || missing=1; done
  if [ "$missing" = 1 ]; then
    notes+=("job $id does not run: the corpus has no $src copies (the library could not write them)")
    continue
  fi
  runnable+=("$job")
  description="$scratch/lists/$id.txt"
  {
    echo "# $(job_field "$job" 7)"
    for name in "${names[@]}"; do
      echo "source=$name.$src $(job_field "$job" 3) alpha=0 cube=0 faces=0 volume=0 slices=0"
    done
  } >"$description"
  "$list_maker" "$description" "$scratch/lists/$id.vln" || { echo "VelornList rejected $description" >&2; exit 1; }
  # One peer process per file, as a batch script would run them.
  if [ -n "$convert_bin" ]; then
    for name in "${names[@]}"; do
      echo "\"$convert_bin\" $name.$src $(job_field "$job" 4) $(job_field "$job" 5)$name.$dst"
    done >"$scratch/peers/$id-convert.sh"
  fi
  if [ -n "$nvcompress_bin" ] && [ -n "$(job_field "$job" 6)" ]; then
    for name in "${names[@]}"; do
      echo "\"$nvcompress_bin\" -nocuda $(job_field "$job" 6) $name.$src $name.$dst >/dev/null"
    done >"$scratch/peers/$id-nvcompress.sh"
  fi
done

# ---- Measuring -------------------------------------------------------------------------------

results="$scratch/results.tsv"
: >"$results"

# Runs one job with one tool in a fresh folder holding only that job's sources (hard links
# into the corpus: no target may exist beforehand, and the tool converts in place).
measure() {
  local job=$1 who=$2 round=$3
  local id src dst work timing log status start end wall cpu rss expected converted
  id=$(job_field "$job" 0) src=$(job_field "$job" 1) dst=$(job_field "$job" 2)
  work="$scratch/work/$id-$who-$round"
  log="$scratch/logs/$id-$who-$round.log"
  timing="$scratch/logs/$id-$who-$round.time"
  mkdir -p "$work"
  for name in "${names[@]}"; do
    ln "$corpus/$name.$src" "$work/" 2>/dev/null || cp "$corpus/$name.$src" "$work/"
  done
  local -a program
  case "$who" in
    VelornTool) cp "$scratch/lists/$id.vln" "$work/job.vln"; program=("$tool" -vln job.vln) ;;
    convert | nvcompress) program=(bash -e "$scratch/peers/$id-$who.sh") ;;
  esac
  start=$EPOCHREALTIME
  (cd "$work" && /usr/bin/time -v -o "$timing" "${program[@]}" >"$log" 2>&1)
  status=$?
  end=$EPOCHREALTIME
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  cpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.2f", s }' "$timing")
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$timing")

  local failure=""
  for name in "${names[@]}"; do
    [ -s "$work/$name.$dst" ] || { failure="no $name.$dst written"; break; }
  done
  if [ "$who" = VelornTool ]; then
    expected="Files converted: ${#names[@]}/${#names[@]}"
    converted=$(grep -a '^Files converted: ' "$log" | tail -1)
    [ "$converted" = "$expected" ] || failure="${converted:-no totals line}; $(grep -a -m1 -E '^ERROR|^E[A-Za-z]+Error: ' "$log")"
    if [ -z "$failure" ]; then
      (cd "$work" && for name in "${names[@]}"; do sha256sum "$name.$dst"; done) |
        sed "s|  |  $id/|" >>"$scratch/hashes-$round.txt"
    fi
  elif [ "$status" != 0 ] && [ -z "$failure" ]; then
    failure="exit status $status"
  fi
  if [ -n "$failure" ]; then
    printf '%s\t%s\t%s\tfailed\t%s\n' "$id" "$who" "$round" "$failure" >>"$results"
    printf '  %-9s %-11s round %d: FAILED (%s)\n' "$id" "$who" "$round" "$failure"
  else
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$id" "$who" "$round" "$wall" "$cpu" "$rss" >>"$results"
    printf '  %-9s %-11s round %d: %8.2f s wall %8.2f s CPU %8d KiB\n' "$id" "$who" "$round" "$wall" "$cpu" "$rss"
  fi
  rm -rf "$work"
}

tools_for() {
  local job=$1 id
  id=$(job_field "$job" 0)
  echo VelornTool
  [ -f "$scratch/peers/$id-convert.sh" ] && echo convert
  [ -f "$scratch/peers/$id-nvcompress.sh" ] && echo nvcompress
  return 0
}

echo "Running ${#runnable[@]} jobs in $runs interleaved rounds on the $corpus_label ($megapixels megapixels)"
for ((round = 1; round <= runs; round++)); do
  for job in "${runnable[@]}"; do
    mapfile -t tools < <(tools_for "$job")
    # The order of the tools turns by one each round, so that none always runs first.
    for ((k = 0; k < ${#tools[@]}; k++)); do
      measure "$job" "${tools[$(((k + round - 1) % ${#tools[@]}))]}" "$round"
    done
  done
done

# ---- The table -------------------------------------------------------------------------------

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) exit; if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column_of() { awk -F'\t' -v id="$1" -v who="$2" -v c="$3" '$1 == id && $2 == who && $4 != "failed" { print $c }' "$results"; }

echo
echo "Medians of $runs rounds, $corpus_label ($megapixels megapixels), one thread"
printf '%-9s %-11s %9s %9s %10s %9s %9s  %s\n' job tool "wall s" "CPU s" "peak MiB" "MPix/s" "speed-up" description
for job in "${runnable[@]}"; do
  id=$(job_field "$job" 0)
  own_wall=$(column_of "$id" VelornTool 4 | median)
  mapfile -t tools < <(tools_for "$job")
  for who in "${tools[@]}"; do
    failures=$(awk -F'\t' -v id="$id" -v who="$who" '$1 == id && $2 == who && $4 == "failed"' "$results" | wc -l)
    if [ "$failures" -gt 0 ]; then
      reason=$(awk -F'\t' -v id="$id" -v who="$who" '$1 == id && $2 == who && $4 == "failed" { print $5; exit }' "$results")
      printf '%-9s %-11s %s\n' "$id" "$who" "failed in $failures of $runs rounds: $reason"
      continue
    fi
    wall=$(column_of "$id" "$who" 4 | median)
    cpu=$(column_of "$id" "$who" 5 | median)
    rss=$(column_of "$id" "$who" 6 | median)
    awk -v id="$id" -v who="$who" -v wall="$wall" -v cpu="$cpu" -v rss="$rss" -v mp="$megapixels" \
      -v own="$own_wall" -v what="$(job_field "$job" 7)" 'BEGIN {
        ratio = (who == "VelornTool" || own == "") ? "-" : sprintf("%.2fx", wall / own)
        printf "%-9s %-11s %9.2f %9.2f %10.1f %9.2f %9s  %s\n", id, who, wall, cpu, rss / 1024, mp / wall, ratio, what
      }'
  done
done
echo "speed-up: the peer's wall time divided by VelornTool's (above 1: VelornTool is faster)."
for note in "${notes[@]}"; do echo "Note: $note"; done

# ---- Hashes ----------------------------------------------------------------------------------

status=0
if awk -F'\t' '$2 == "VelornTool" && $4 == "failed" { found = 1 } END { exit !found }' "$results"; then
  echo "VelornTool failed in some rounds (above); their files have no hashes"
  status=1
fi
hash_list="$scratch/hashes.txt"
{
  echo "# $corpus_label"
  (cd "$corpus" && for name in "${names[@]}"; do for ext in PNG TGA BMP JPG; do
    [ -f "$name.$ext" ] && sha256sum "$name.$ext"
  done; done) | sed 's|  |  corpus/|'
  [ -f "$scratch/hashes-1.txt" ] && cat "$scratch/hashes-1.txt"
} >"$hash_list"
for ((round = 2; round <= runs; round++)); do
  if [ -f "$scratch/hashes-$round.txt" ] && ! cmp -s "$scratch/hashes-1.txt" "$scratch/hashes-$round.txt"; then
    echo "VelornTool wrote other bytes in round $round than in round 1:"
    diff "$scratch/hashes-1.txt" "$scratch/hashes-$round.txt" | head -20
    status=1
  fi
done
if [ -n "$hashes_out" ]; then
  cp "$hash_list" "$hashes_out"
  echo "Wrote $(($(wc -l <"$hash_list") - 1)) hashes to $hashes_out"
fi
if [ -n "$hashes_check" ]; then
  if [ "$(head -1 "$hashes_check")" != "# $corpus_label" ]; then
    echo "Hash check: $hashes_check was made for the $(head -1 "$hashes_check" | sed 's/^# //'), this run used the $corpus_label"
    status=1
  elif [ -n "$only_jobs" ]; then
    # Only the lines of the jobs that ran (and of the corpus) are compared.
    pattern="^[0-9a-f]*  (corpus$(for job in "${selected[@]}"; do printf '|%s' "$(job_field "$job" 0)"; done))/"
    if diff <(grep -E "$pattern" "$hashes_check") <(grep -E "$pattern" "$hash_list") >"$scratch/hash-diff.txt"; then
      echo "Hash check: every file is byte-identical to $hashes_check (jobs: $only_jobs)"
    else
      echo "Hash check: differences from $hashes_check (< expected, > this build):"
      head -40 "$scratch/hash-diff.txt"
      status=1
    fi
  elif diff "$hashes_check" "$hash_list" >"$scratch/hash-diff.txt"; then
    echo "Hash check: every file is byte-identical to $hashes_check"
  else
    echo "Hash check: differences from $hashes_check (< expected, > this build):"
    head -40 "$scratch/hash-diff.txt"
    status=1
  fi
fi
exit $status
