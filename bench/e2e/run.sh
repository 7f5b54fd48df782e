#!/usr/bin/env bash
# The end-to-end benchmark: generates the seeded texture corpus once into a scratch folder,
# writes one recovery list per job with VelornList, and runs every job with VelornTool and
# with the peer programs that can do it (ImageMagick's convert, nvcompress) on the same
# files, in interleaved rounds. Prints the medians of wall and CPU seconds, peak memory and
# megapixels per second per job and tool (and of the main job with --report: what the quality
# report costs), then the floors (zlib, libpng, libjpeg on the same files) next to the tool's
# figures, and records the SHA-256 of every file VelornTool wrote so that another build can be
# checked for byte-identical output.
# See bench/e2e/README.md.
set -uo pipefail

usage() {
  cat >&2 <<'EOF'
Usage: bench/e2e/run.sh BUILD_DIR [--quick] [--runs N] [--jobs ID,ID...] [--hashes FILE] [--check FILE]
                        [--reference BUILD_DIR] [--no-peers] [--parallel N] [--keep]
  BUILD_DIR      CMake build folder holding bin/VelornTool, bin/VelornList and bench/e2e/velorn_corpus
                 (and bench/e2e/velorn_floors for the floors, bench/e2e/velorn_rusage where GNU time is missing)
  --quick        four small textures instead of the 40-texture corpus (a smoke run)
  --runs N       interleaved rounds, at least 3 (default 3); the table shows the medians
  --jobs IDS     only these jobs (comma-separated ids, see the table or README.md)
  --hashes FILE  write the SHA-256 of the corpus and of every file VelornTool wrote to FILE
  --check FILE   compare those hashes with FILE (written by --hashes); exit code 1 on any difference
  --reference BUILD_DIR
                 run that build's VelornTool (the plain scalar build, -DVELORN_SIMD=OFF) once per job on
                 the same corpus and compare every written file; exit code 1 on any difference
  --no-peers     install nothing and run no peer program (ImageMagick, nvcompress): no network needed
  --parallel N   also run every job with VelornTool -j N (the row "tool-jN"); its files must be
                 byte-identical to the serial run's of the same round
  --keep         keep the scratch folder (corpus, logs, per-round figures) instead of removing it
  --dxt-modes    also run the main job with --dxt high and --dxt best (rows "tool-dxt-high" and
                 "tool-dxt-best"); their PSNR beside stb_dxt and libsquish comes from
                 BUILD_DIR/bench/e2e/velorn_block_quality
The main job, png-dxt5, always runs once more with --report (the row "tool-report"): its files
must be the serial run's and its report must list every entry as converted.
EOF
  exit 2
}

# ---- Arguments -----------------------------------------------------------------------------

[ $# -ge 1 ] || usage
case "$1" in -*) usage ;; esac
build_arg=$1
shift
quick=0 runs=3 only_jobs="" hashes_out="" hashes_check="" keep=0 reference_arg="" no_peers=0 parallel=0 dxt_modes=0
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --runs) [ $# -ge 2 ] || usage; runs=$2; shift ;;
    --jobs) [ $# -ge 2 ] || usage; only_jobs=$2; shift ;;
    --hashes) [ $# -ge 2 ] || usage; hashes_out=$2; shift ;;
    --check) [ $# -ge 2 ] || usage; hashes_check=$2; shift ;;
    --reference) [ $# -ge 2 ] || usage; reference_arg=$2; shift ;;
    --no-peers) no_peers=1 ;;
    --parallel) [ $# -ge 2 ] || usage; parallel=$2; shift ;;
    --keep) keep=1 ;;
    --dxt-modes) dxt_modes=1 ;;
    *) usage ;;
  esac
  shift
done
if ! [[ $runs =~ ^[0-9]+$ ]] || [ "$runs" -lt 3 ]; then
  echo "--runs needs a number of at least 3 (a median of fewer rounds says little)" >&2
  exit 2
fi
if ! [[ $parallel =~ ^[0-9]+$ ]] || [ "$parallel" -gt 1024 ]; then
  echo "--parallel needs a worker count from 0 (none) to 1024" >&2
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
floors_program="$build/bench/e2e/velorn_floors"
rusage_program="$build/bench/e2e/velorn_rusage"
cache_value() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt" 2>/dev/null; }
build_type=$(cache_value "$build" CMAKE_BUILD_TYPE)
notes=()
[ "$build_type" = Release ] || notes+=("the build in $build is '${build_type:-unknown}', not Release: its figures are not the ones to compare")
[ -x "$floors_program" ] ||
  notes+=("$floors_program is missing (cmake --build $build --target velorn_floors): no floors are measured")

reference="" reference_tool=""
if [ -n "$reference_arg" ]; then
  reference=$(cd "$reference_arg" 2>/dev/null && pwd) || { echo "$reference_arg is not a folder" >&2; exit 2; }
  reference_tool="$reference/bin/VelornTool"
  if [ ! -x "$reference_tool" ]; then
    echo "$reference_tool is missing; build it first: cmake --build $reference --target VelornTool" >&2
    exit 1
  fi
  [ "$(cache_value "$reference" VELORN_SIMD)" = OFF ] ||
    notes+=("the reference build in $reference is not the plain scalar build (VELORN_SIMD is not OFF in its cache)")
fi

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
# The scale jobs' sizes: the full run's show the figures; the quick run's only that they run.
scale_workers=4
if [ "$quick" = 1 ]; then
  scale_entries=20000 scale_mask_mib=256
else
  scale_entries=1000000 scale_mask_mib=2048
fi

selected=()
for job in "${JOBS[@]}"; do
  id=$(job_field "$job" 0)
  if [ -z "$only_jobs" ] || [[ ",$only_jobs," == *",$id,"* ]]; then selected+=("$job"); fi
done

# The scale jobs: no corpus, work that grows with a list or a file and must stay bounded.
# id | description
SCALE_JOBS=(
  "missing-list|a long list whose sources are all missing, serial and with -j $scale_workers"
  "long-mask|a sparse mask file of many GiB beside a 64 x 64 image, serial and with -j $scale_workers"
)
scale_selected=()
for job in "${SCALE_JOBS[@]}"; do
  id=$(job_field "$job" 0)
  if [ -z "$only_jobs" ] || [[ ",$only_jobs," == *",$id,"* ]]; then scale_selected+=("$job"); fi
done
[ $((${#selected[@]} + ${#scale_selected[@]})) -gt 0 ] || { echo "--jobs names no known job" >&2; exit 2; }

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

# With --no-peers nothing is installed: that mode runs where there is no network.
[ -x /usr/bin/time ] || [ "$no_peers" = 1 ] || apt_install time
if [ -x /usr/bin/time ]; then
  timer=(/usr/bin/time -v -o)
elif [ -x "$rusage_program" ]; then
  # The same figures from the wait status of the command, in the lines GNU time writes.
  timer=("$rusage_program" -o)
  notes+=("GNU time is not installed: CPU seconds and peak memory come from velorn_rusage")
else
  echo "GNU time (/usr/bin/time, Debian package 'time') is missing and could not be installed," >&2
  echo "and $rusage_program is not built (cmake --build $build --target velorn_rusage)" >&2
  exit 1
fi
convert_bin="" nvcompress_bin=""
if [ "$no_peers" = 1 ]; then
  notes+=("--no-peers: ImageMagick and nvcompress do not run")
else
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
fi
# The libpng floor needs velorn_floors built with libpng; CMake finds libpng-dev when the
# build folder is configured, so after installing it the program is configured and built again.
needs_libpng=0
for job in "${selected[@]}"; do [ "$(job_field "$job" 0)" != png-dxt5 ] || needs_libpng=1; done
if [ "$needs_libpng" = 1 ] && [ -x "$floors_program" ] && ! "$floors_program" --have-libpng; then
  if [ "$no_peers" = 0 ] && { dpkg -s libpng-dev >/dev/null 2>&1 || apt_install libpng-dev; }; then
    echo "Building velorn_floors again, with libpng"
    { cmake "$build" && cmake --build "$build" --target velorn_floors; } >/dev/null 2>&1 ||
      echo "  building velorn_floors with libpng failed; it runs without"
  fi
  "$floors_program" --have-libpng ||
    notes+=("velorn_floors was built without libpng (Debian package libpng-dev, found when the build folder is configured): the libpng floor is skipped")
fi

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

# A fresh folder holding only a job's sources (hard links into the corpus): no target may
# exist beforehand, and the tool converts in place.
fill_work() {
  local work=$1 src=$2
  mkdir -p "$work"
  for name in "${names[@]}"; do
    ln "$corpus/$name.$src" "$work/" 2>/dev/null || cp "$corpus/$name.$src" "$work/"
  done
}

# The reason a VelornTool run in $1 with its output in $2 failed, or nothing when it
# converted every entry and wrote every target.
tool_failure() {
  local work=$1 log=$2 dst=$3 expected converted
  expected="Files converted: ${#names[@]}/${#names[@]}"
  converted=$(grep -a '^Files converted: ' "$log" | tail -1)
  if [ "$converted" != "$expected" ]; then
    echo "${converted:-no totals line}; $(grep -a -m1 -E '^ERROR|^E[A-Za-z]+Error: ' "$log")"
    return
  fi
  for name in "${names[@]}"; do
    [ -s "$work/$name.$dst" ] || { echo "no $name.$dst written"; return; }
  done
}

# The hashes of a job's targets in $1, in the hash file's form.
hash_targets() {
  local work=$1 id=$2 dst=$3
  (cd "$work" && for name in "${names[@]}"; do sha256sum "$name.$dst"; done) | sed "s|  |  $id/|"
}

# One measurement into a results file (a failure, or wall and CPU seconds and peak KiB) and
# its line on the terminal, the job's id padded to width.
record_measure() {
  local file=$1 width=$2 id=$3 who=$4 round=$5 failure=$6 wall=$7 cpu=$8 rss=$9
  if [ -n "$failure" ]; then
    printf '%s\t%s\t%s\tfailed\t%s\n' "$id" "$who" "$round" "$failure" >>"$file"
    printf "  %-${width}s %-11s round %d: FAILED (%s)\n" "$id" "$who" "$round" "$failure"
  else
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$id" "$who" "$round" "$wall" "$cpu" "$rss" >>"$file"
    printf "  %-${width}s %-11s round %d: %8.2f s wall %8.2f s CPU %8d KiB\n" "$id" "$who" "$round" "$wall" "$cpu" "$rss"
  fi
}

# Runs one job with one tool in a fresh folder holding only that job's sources.
measure() {
  local job=$1 who=$2 round=$3
  local id src dst work timing log status start end wall cpu rss
  id=$(job_field "$job" 0) src=$(job_field "$job" 1) dst=$(job_field "$job" 2)
  work="$scratch/work/$id-$who-$round"
  log="$scratch/logs/$id-$who-$round.log"
  timing="$scratch/logs/$id-$who-$round.time"
  fill_work "$work" "$src"
  local -a program
  case "$who" in
    VelornTool) cp "$scratch/lists/$id.vln" "$work/job.vln"; program=("$tool" -vln job.vln) ;;
    tool-j*) cp "$scratch/lists/$id.vln" "$work/job.vln"; program=("$tool" -j "$parallel" -vln job.vln) ;;
    tool-report) cp "$scratch/lists/$id.vln" "$work/job.vln"; program=("$tool" -vln job.vln --report report) ;;
    tool-dxt-*) cp "$scratch/lists/$id.vln" "$work/job.vln"; program=("$tool" -vln job.vln --dxt "${who#tool-dxt-}") ;;
    convert | nvcompress) program=(bash -e "$scratch/peers/$id-$who.sh") ;;
  esac
  start=$EPOCHREALTIME
  (cd "$work" && "${timer[@]}" "$timing" "${program[@]}" >"$log" 2>&1)
  status=$?
  end=$EPOCHREALTIME
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  cpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.2f", s }' "$timing")
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$timing")

  local failure=""
  if [[ $who == tool-j* ]]; then
    failure=$(tool_failure "$work" "$log" "$dst")
    [ -n "$failure" ] || hash_targets "$work" "$id" "$dst" >>"$scratch/hashes-parallel-$round.txt"
  elif [[ $who == tool-dxt-* ]]; then
    # The opt-in block modes write other bytes than the reference: only that they wrote.
    failure=$(tool_failure "$work" "$log" "$dst")
  elif [ "$who" = tool-report ]; then
    failure=$(tool_failure "$work" "$log" "$dst")
    # A header and one row per entry, every one converted.
    if [ -z "$failure" ] && [ "$(grep -c ',converted,' "$work/report/report.csv" 2>/dev/null)" != "${#names[@]}" ]; then
      failure="report/report.csv does not list every entry as converted"
    fi
    [ -n "$failure" ] || [ -s "$work/report/index.html" ] || failure="no report/index.html written"
    [ -n "$failure" ] || hash_targets "$work" "$id" "$dst" >>"$scratch/hashes-report-$round.txt"
  elif [ "$who" = VelornTool ]; then
    failure=$(tool_failure "$work" "$log" "$dst")
    if [ -z "$failure" ]; then
      hash_targets "$work" "$id" "$dst" >>"$scratch/hashes-$round.txt"
      # The PNGs of the first round hold the filtered rows the deflate floor compresses.
      if [ "$round" = 1 ] && [ "$dst" = PNG ]; then
        mkdir -p "$scratch/written/$id"
        for name in "${names[@]}"; do mv "$work/$name.$dst" "$scratch/written/$id/"; done
      fi
    fi
  else
    for name in "${names[@]}"; do
      [ -s "$work/$name.$dst" ] || { failure="no $name.$dst written"; break; }
    done
    [ "$status" = 0 ] || [ -n "$failure" ] || failure="exit status $status"
  fi
  record_measure "$results" 9 "$id" "$who" "$round" "$failure" "$wall" "$cpu" "$rss"
  rm -rf "$work"
}

tools_for() {
  local job=$1 id
  id=$(job_field "$job" 0)
  echo VelornTool
  [ "$parallel" -gt 0 ] && echo "tool-j$parallel"
  [ "$id" = png-dxt5 ] && echo tool-report
  # The main job with the high and best block encoders (velorn_block_quality gives their PSNR).
  [ "$id" = png-dxt5 ] && [ "$dxt_modes" = 1 ] && echo tool-dxt-high && echo tool-dxt-best
  [ -f "$scratch/peers/$id-convert.sh" ] && echo convert
  [ -f "$scratch/peers/$id-nvcompress.sh" ] && echo nvcompress
  return 0
}

# ---- The floors ------------------------------------------------------------------------------
# job | what is measured ("tool": the job's median; else a floor id) | the floor's id |
# description | the bound on measured / floor

FLOOR_ROWS=(
  "png-dxt5|tool|inflate|job / zlib inflate of its PNGs' IDAT data|3"
  "png-dxt5|png-reader|libpng|PNG reader / libpng decode of its PNGs|1.1"
  "tga-png|tool|deflate:tga-png|job / zlib deflate, level 5, of its PNGs' rows|1.15"
  "jpg-png|tool|deflate:jpg-png|job / zlib deflate, level 5, of its PNGs' rows|1.15"
  "jpg-png|jpeg-reader|libjpeg|JPEG reader / libjpeg decode of its JPEGs|1.1"
)
is_runnable() {
  local job
  for job in "${runnable[@]}"; do [ "$(job_field "$job" 0)" = "$1" ] && return 0; done
  return 1
}

floors_out="$scratch/floors.tsv"
: >"$floors_out"
floor_ids=()
for row in "${FLOOR_ROWS[@]}"; do
  id=$(job_field "$row" 0) measured=$(job_field "$row" 1)
  is_runnable "$id" || continue
  [ "$measured" = tool ] || floor_ids+=("$measured")
  floor_ids+=("$(job_field "$row" 2)")
done
[ -x "$floors_program" ] || floor_ids=()

# One round of the floors, after the round's jobs, so that the floors and the jobs they are
# held against run under the same load of the machine.
run_floors() {
  local round=$1 row id floor output="$scratch/floors-$1.tsv"
  local -a deflate_args=()
  [ ${#floor_ids[@]} -gt 0 ] || return 0
  # The deflate floors compress the rows of the PNGs VelornTool wrote in the first round.
  for row in "${FLOOR_ROWS[@]}"; do
    id=$(job_field "$row" 0) floor=$(job_field "$row" 2)
    [[ $floor != deflate:* ]] || [ ! -d "$scratch/written/$id" ] || deflate_args+=(--deflate "$id=$scratch/written/$id")
  done
  "$floors_program" --rounds 1 --floors "$(IFS=,; echo "${floor_ids[*]}")" "${deflate_args[@]}" "$corpus" \
    >"$output" 2>"$scratch/logs/floors-$round.log" ||
    notes+=("velorn_floors reported failures in round $round: $(grep -m1 -v '^$' "$scratch/logs/floors-$round.log" || grep -m1 '^fail' "$output")")
  # The reader checks compare the outputs of the first round.
  awk -F'\t' -v OFS='\t' -v round="$round" '$1 == "floor" { $3 = round } $1 != "check" || round == 1' "$output" >>"$floors_out"
  awk -F'\t' -v round="$round" '$1 == "floor" { printf "  %-17s round %d: %8.2f s wall %8.2f s CPU\n", $2, round, $4, $5 }
    $1 == "fail" { printf "  %-17s round %d: FAILED (%s)\n", $2, round, $3 }' "$output"
}

# ---- The scale jobs --------------------------------------------------------------------------

scale_results="$scratch/scale.tsv"
: >"$scale_results"

# Their inputs, made once: the list of missing sources and, for the mask job, a 64 x 64
# Targa (18-byte header, then raw 32-bit pixels) and the list naming it with alpha=1 and a
# PNG target.
prepare_scale() {
  local dir="$scratch/scale"
  mkdir -p "$dir"
  for job in "${scale_selected[@]}"; do
    case "$(job_field "$job" 0)" in
      missing-list)
        awk -v n="$scale_entries" 'BEGIN {
          print "# " n " entries whose sources do not exist"
          for (i = 0; i < n; i++) printf "source=m%d.PNG target=tga format=0 mips=0 alpha=0 setting=0 cube=0 faces=0 volume=0 slices=0\n", i
        }' >"$dir/missing-list.txt"
        "$list_maker" "$dir/missing-list.txt" "$dir/missing-list.vln" >/dev/null ||
          { echo "VelornList rejected $dir/missing-list.txt" >&2; exit 1; }
        rm -f "$dir/missing-list.txt"
        ;;
      long-mask)
        {
          printf '\0\0\2\0\0\0\0\0\0\0\0\0\100\0\100\0\40\50'
          head -c 16384 /dev/zero | tr '\0' '\377'
        } >"$dir/mask.TGA"
        echo "source=mask.TGA target=png format=0 mips=0 alpha=1 setting=1 cube=0 faces=0 volume=0 slices=0" >"$dir/long-mask.txt"
        "$list_maker" "$dir/long-mask.txt" "$dir/long-mask.vln" >/dev/null ||
          { echo "VelornList rejected $dir/long-mask.txt" >&2; exit 1; }
        ;;
    esac
  done
}

# The mask: 4,096 bytes of 0x80, then a hole up to its full size (made afresh for each run,
# since -d or a failed run could leave it changed).
make_mask() {
  head -c 4096 /dev/zero | tr '\0' '\200' >"$1"
  truncate -s "${scale_mask_mib}M" "$1"
}

# Runs one scale job once, serially ("VelornTool") or with -j ("tool-jN"), in a fresh folder.
measure_scale() {
  local id=$1 who=$2 round=$3 work log timing start end status wall cpu rss failure="" expected
  work="$scratch/work/$id-$who-$round"
  log="$scratch/logs/$id-$who-$round.log"
  timing="$scratch/logs/$id-$who-$round.time"
  mkdir -p "$work"
  cp "$scratch/scale/$id.vln" "$work/job.vln"
  if [ "$id" = long-mask ]; then
    ln "$scratch/scale/mask.TGA" "$work/"
    make_mask "$work/mask.PNG.alpha"
    expected="Files converted: 1/1"
  else
    expected="Files converted: 0/$scale_entries"
  fi
  local -a program=("$tool" -vln job.vln)
  [ "$who" = VelornTool ] || program+=(-j "$scale_workers")
  start=$EPOCHREALTIME
  (cd "$work" && "${timer[@]}" "$timing" "${program[@]}" >"$log" 2>&1)
  status=$?
  end=$EPOCHREALTIME
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  cpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.2f", s }' "$timing")
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$timing")
  [ "$(grep -a '^Files converted: ' "$log" | tail -1)" = "$expected" ] ||
    failure="$(grep -a '^Files converted: ' "$log" | tail -1 || true), not $expected"
  [ "$id" != long-mask ] || [ -s "$work/mask.PNG" ] || failure="no mask.PNG written"
  [ "$status" = 0 ] || failure="exit status $status"
  record_measure "$scale_results" 12 "$id" "$who" "$round" "$failure" "$wall" "$cpu" "$rss"
  rm -rf "$work"
}

# One round of the scale jobs, serial and parallel in turns.
run_scale() {
  local round=$1 job id
  for job in "${scale_selected[@]}"; do
    id=$(job_field "$job" 0)
    if ((round % 2)); then
      measure_scale "$id" VelornTool "$round"; measure_scale "$id" "tool-j$scale_workers" "$round"
    else
      measure_scale "$id" "tool-j$scale_workers" "$round"; measure_scale "$id" VelornTool "$round"
    fi
  done
}

[ ${#scale_selected[@]} -eq 0 ] || prepare_scale

echo "Running ${#runnable[@]} jobs in $runs interleaved rounds on the $corpus_label ($megapixels megapixels)"
[ ${#scale_selected[@]} -eq 0 ] ||
  echo "Each round ends with the scale jobs: $scale_entries missing sources; a ${scale_mask_mib} MiB mask beside a 64 x 64 image"
[ ${#floor_ids[@]} -eq 0 ] || echo "Each round ends with the floors: ${floor_ids[*]}"
for ((round = 1; round <= runs; round++)); do
  for job in "${runnable[@]}"; do
    mapfile -t tools < <(tools_for "$job")
    # The order of the tools turns by one each round, so that none always runs first.
    for ((k = 0; k < ${#tools[@]}; k++)); do
      measure "$job" "${tools[$(((k + round - 1) % ${#tools[@]}))]}" "$round"
    done
  done
  run_floors "$round"
  run_scale "$round"
done

# ---- The reference build ---------------------------------------------------------------------

# Runs the reference build's VelornTool once on a job and records the hashes of its files.
run_reference() {
  local job=$1 id src dst work log failure
  id=$(job_field "$job" 0) src=$(job_field "$job" 1) dst=$(job_field "$job" 2)
  work="$scratch/work/$id-reference"
  log="$scratch/logs/$id-reference.log"
  fill_work "$work" "$src"
  cp "$scratch/lists/$id.vln" "$work/job.vln"
  (cd "$work" && "$reference_tool" -vln job.vln >"$log" 2>&1)
  failure=$(tool_failure "$work" "$log" "$dst")
  if [ -n "$failure" ]; then
    printf '  %-9s reference: FAILED (%s)\n' "$id" "$failure"
    echo "$id: the reference build failed: $failure" >>"$scratch/reference-failures.txt"
  else
    hash_targets "$work" "$id" "$dst" >>"$scratch/reference-hashes.txt"
    printf '  %-9s reference: %d files\n' "$id" "${#names[@]}"
  fi
  rm -rf "$work"
}

# The corpus files' hashes in the hash file's form, of the corpus in folder $1.
hash_corpus() {
  (cd "$1" && for name in "${names[@]}"; do for ext in PNG TGA BMP JPG; do
    [ -f "$name.$ext" ] && sha256sum "$name.$ext"
  done; done) | sed 's|  |  corpus/|'
}

if [ -n "$reference" ]; then
  echo "Running the reference build's VelornTool ($reference) once per job"
  : >"$scratch/reference-hashes.txt"
  for job in "${runnable[@]}"; do run_reference "$job"; done
  # The corpus comes from the library's writers too: the reference build writes it again.
  reference_generator="$reference/bench/e2e/velorn_corpus"
  if [ -x "$reference_generator" ]; then
    echo "Writing the corpus again with the reference build's velorn_corpus"
    mkdir -p "$scratch/reference-corpus"
    "$reference_generator" "${generator_args[@]}" "$scratch/reference-corpus" >"$scratch/logs/reference-corpus.log" 2>&1
    hash_corpus "$scratch/reference-corpus" >"$scratch/reference-corpus.txt"
    rm -rf "$scratch/reference-corpus"
  else
    notes+=("$reference_generator is missing: the corpus files are not compared with the reference build's")
  fi
fi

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
report_wall=$(column_of png-dxt5 tool-report 4 | median) report_cpu=$(column_of png-dxt5 tool-report 5 | median)
plain_wall=$(column_of png-dxt5 VelornTool 4 | median) plain_cpu=$(column_of png-dxt5 VelornTool 5 | median)
if [ -n "$report_wall" ] && [ -n "$plain_wall" ]; then
  # The bound is for the full corpus: the quick one's four textures take hundredths of a
  # second, in which the report's cost per file weighs more and CPU seconds are coarse.
  awk -v rw="$report_wall" -v pw="$plain_wall" -v rc="$report_cpu" -v pc="$plain_cpu" -v quick="$quick" 'BEGIN {
    verdict = quick ? "the quick corpus is too small to judge the bound" : (rc < 2 * pc ? "within the bound (less than double)" : "ABOVE the bound (double or more)")
    printf "--report on png-dxt5: %.2f s wall against %.2f s (+%.0f%%), %.2f s CPU against %.2f s (+%.0f%%): %s\n",
      rw, pw, 100 * (rw / pw - 1), rc, pc, 100 * (rc / pc - 1), verdict
  }'
fi

# Medians of one floor's column ($2: 4 wall, 5 CPU) from velorn_floors' output.
floor_median() { awk -F'\t' -v id="$1" -v c="$2" '$1 == "floor" && $2 == id { print $c }' "$floors_out" | median; }
# Why a floor has no figures: its skip or fail line, or that it did not run.
floor_missing() {
  awk -F'\t' -v id="$1" '($1 == "skip" || $1 == "fail") && $2 == id { print ($1 == "skip" ? "skipped: " : "failed: ") $3; found = 1; exit }
    END { if (!found) print "not measured" }' "$floors_out"
}
# One row of the floors table from the wall and CPU medians of what is measured and of its
# floor; when one is missing, the reason ($8) stands in the row instead.
floor_row() {
  awk -v id="$1" -v what="$2" -v mw="$3" -v fw="$4" -v mc="$5" -v fc="$6" -v bound="$7" -v missing="$8" 'BEGIN {
    if (mw == "" || fw == "" || mc == "" || fc == "" || fw <= 0 || fc <= 0) { printf "%-9s %-48s %s\n", id, what, missing; exit }
    printf "%-9s %-48s %8.3f %8.3f %6.2fx %8.3f %8.3f %6.2fx %6s  %s\n", id, what, mw, fw, mw / fw, mc, fc, mc / fc,
      bound "x", (mc / fc <= bound ? "within" : "above")
  }'
}

if [ ${#floor_ids[@]} -gt 0 ]; then
  echo
  echo "Floors: medians of $runs rounds, one thread, each round's floors run after its jobs; ratio = measured / floor"
  printf '%-9s %-48s %8s %8s %7s %8s %8s %7s %6s  %s\n' job measure "wall s" "floor" ratio "CPU s" "floor" ratio bound "(CPU)"
  for row in "${FLOOR_ROWS[@]}"; do
    id=$(job_field "$row" 0) measured=$(job_field "$row" 1) floor=$(job_field "$row" 2)
    is_runnable "$id" || continue
    floor_wall=$(floor_median "$floor" 4) floor_cpu=$(floor_median "$floor" 5) missing=""
    [ -n "$floor_wall" ] || missing=$(floor_missing "$floor")
    if [ "$measured" = tool ]; then
      measured_wall=$(column_of "$id" VelornTool 4 | median) measured_cpu=$(column_of "$id" VelornTool 5 | median)
      [ -n "$measured_wall" ] || missing="VelornTool failed in every round"
    else
      measured_wall=$(floor_median "$measured" 4) measured_cpu=$(floor_median "$measured" 5)
      [ -n "$measured_wall" ] || missing=$(floor_missing "$measured")
    fi
    floor_row "$id" "$(job_field "$row" 3)" "$measured_wall" "$floor_wall" "$measured_cpu" "$floor_cpu" \
      "$(job_field "$row" 4)" "$missing"
  done
  echo "The verdict is on CPU seconds: on a busy machine a wait for the processor lengthens wall time only."
  awk -F'\t' '$1 == "check" { printf "The library'"'"'s %s delivered the same pixels as %s on %d of %d files.\n", ($2 == "png-reader" ? "PNG reader" : "JPEG reader"), $3, $4, $5 }' "$floors_out"
  if awk -F'\t' '$1 == "check" && $4 != $5 { found = 1 } END { exit !found }' "$floors_out"; then
    notes+=("a library reader and its floor decoder delivered different pixels: they did not do the same work")
  fi
fi

largest=$(awk '{ b = $2 * $3 * 4; if (b > m) m = b } END { printf "%.0f", m }' "$corpus/corpus.txt")
echo
echo "Peak memory against the largest decoded image of the list ($(awk -v b="$largest" 'BEGIN { printf "%.1f", b / 1048576 }') MiB: width x height x 4 bytes of its largest texture)"
printf '%-9s %10s %8s %6s\n' job "peak MiB" ratio bound
for job in "${runnable[@]}"; do
  id=$(job_field "$job" 0)
  rss=$(column_of "$id" VelornTool 6 | median)
  awk -v id="$id" -v rss="$rss" -v largest="$largest" 'BEGIN {
    if (rss == "") { printf "%-9s VelornTool failed in every round\n", id; exit }
    ratio = rss * 1024 / largest
    printf "%-9s %10.1f %7.2fx %6s  %s\n", id, rss / 1024, ratio, "3x", (ratio <= 3 ? "within" : "above")
  }'
done
scale_column() { awk -F'\t' -v id="$1" -v who="$2" -v c="$3" '$1 == id && $2 == who && $4 != "failed" { print $c }' "$scale_results"; }
if [ ${#scale_selected[@]} -gt 0 ]; then
  echo
  echo "Scale jobs: medians of $runs rounds; -j $scale_workers against the serial run (wall-time bound 2x for the list, peak bound 64 MiB for the mask)"
  printf '%-12s %-11s %9s %9s %10s %8s %6s  %s\n' job tool "wall s" "CPU s" "peak MiB" ratio bound description
  for job in "${scale_selected[@]}"; do
    id=$(job_field "$job" 0)
    serial_wall=$(scale_column "$id" VelornTool 4 | median)
    for who in VelornTool "tool-j$scale_workers"; do
      failures=$(awk -F'\t' -v id="$id" -v who="$who" '$1 == id && $2 == who && $4 == "failed"' "$scale_results" | wc -l)
      if [ "$failures" -gt 0 ]; then
        printf '%-12s %-11s %s\n' "$id" "$who" "failed in $failures of $runs rounds"
        continue
      fi
      wall=$(scale_column "$id" "$who" 4 | median)
      cpu=$(scale_column "$id" "$who" 5 | median)
      rss=$(scale_column "$id" "$who" 6 | median)
      awk -v id="$id" -v who="$who" -v wall="$wall" -v cpu="$cpu" -v rss="$rss" -v serial="$serial_wall" \
        -v what="$(job_field "$job" 1)" 'BEGIN {
          if (id == "missing-list") {
            ratio = (who == "VelornTool" || serial == "" || serial <= 0) ? "-" : sprintf("%.2fx", wall / serial)
            verdict = (ratio == "-") ? "" : (wall / serial <= 2 ? "within" : "above")
            bound = "2x"
          } else {
            ratio = "-"; bound = "64 MiB"; verdict = (rss / 1024 <= 64 ? "within" : "above")
          }
          printf "%-12s %-11s %9.2f %9.2f %10.1f %8s %6s  %s %s\n", id, who, wall, cpu, rss / 1024, ratio, bound, verdict, what
        }'
    done
  done
fi
for note in "${notes[@]}"; do echo "Note: $note"; done

# ---- Hashes ----------------------------------------------------------------------------------

status=0
if awk -F'\t' '($2 == "VelornTool" || $2 ~ /^tool-/) && $4 == "failed" { found = 1 } END { exit !found }' "$results" "$scale_results"; then
  echo "VelornTool failed in some rounds (above); their files have no hashes"
  status=1
fi
hash_list="$scratch/hashes.txt"
{
  echo "# $corpus_label"
  hash_corpus "$corpus"
  [ -f "$scratch/hashes-1.txt" ] && cat "$scratch/hashes-1.txt"
} >"$hash_list"
for ((round = 1; round <= runs; round++)); do
  # With --parallel the -j run of a round writes the serial run's bytes (the rounds' job order
  # puts both in the same round's files).
  if [ -f "$scratch/hashes-parallel-$round.txt" ] &&
    ! cmp -s <(sort "$scratch/hashes-$round.txt") <(sort "$scratch/hashes-parallel-$round.txt"); then
    echo "VelornTool -j $parallel wrote other bytes in round $round than the serial run:"
    diff <(sort "$scratch/hashes-$round.txt") <(sort "$scratch/hashes-parallel-$round.txt") | head -20
    status=1
  fi
done
for ((round = 1; round <= runs; round++)); do
  # The run with --report writes the serial run's bytes.
  if [ -f "$scratch/hashes-report-$round.txt" ] &&
    ! cmp -s <(grep '  png-dxt5/' "$scratch/hashes-$round.txt" | sort) <(sort "$scratch/hashes-report-$round.txt"); then
    echo "VelornTool --report wrote other bytes in round $round than the serial run:"
    diff <(grep '  png-dxt5/' "$scratch/hashes-$round.txt" | sort) <(sort "$scratch/hashes-report-$round.txt") | head -20
    status=1
  fi
done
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
if [ -n "$reference" ]; then
  # Every file VelornTool wrote in the first round against the reference build's, and the
  # corpus against the one the reference build's writers made.
  touch "$scratch/hashes-1.txt"
  compared=$(wc -l <"$scratch/reference-hashes.txt")
  if [ -f "$scratch/reference-failures.txt" ]; then
    sed 's/^/Reference check: /' "$scratch/reference-failures.txt"
    status=1
  fi
  if diff "$scratch/reference-hashes.txt" "$scratch/hashes-1.txt" >"$scratch/reference-diff.txt"; then
    echo "Reference check: all $compared files VelornTool wrote are byte-identical to the reference build's ($reference)"
  else
    echo "Reference check: VelornTool's files differ from the reference build's ($reference; < reference, > this build):"
    head -40 "$scratch/reference-diff.txt"
    status=1
  fi
  if [ -f "$scratch/reference-corpus.txt" ]; then
    if hash_corpus "$corpus" | diff "$scratch/reference-corpus.txt" - >"$scratch/reference-corpus-diff.txt"; then
      echo "Reference check: all $(wc -l <"$scratch/reference-corpus.txt") corpus files are byte-identical to the reference build's"
    else
      echo "Reference check: the corpus differs from the one the reference build wrote (< reference, > this build):"
      head -40 "$scratch/reference-corpus-diff.txt"
      status=1
    fi
  fi
fi
exit $status
