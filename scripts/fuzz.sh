#!/usr/bin/env bash
# Runs every fuzz target with libFuzzer for a given time (outside CI).
#
#   scripts/fuzz.sh [SECONDS-PER-TARGET] [TARGET-NAME-FILTER]
#
# Builds build/fuzz with clang (-DKV_FUZZ=ON), seeds each target's corpus
# from the fixtures its .seeds file lists (decoded by the test build's
# replay program of the target), then runs it with a 10 s time-out per
# input and a 256 MB limit on any one allocation. Findings land in
# build/fuzz/findings/<target>/; a summary line per target is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-600}
FILTER=${2:-}
JOBS=${JOBS:-4}

FUZZ=build/fuzz
TEST=build/test
CC=clang CXX=clang++ cmake -S . -B "$FUZZ" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKV_FUZZ=ON -DKV_TESTS=OFF >/dev/null
# The replay programs of the test build write the seed corpora.
cmake -S . -B "$TEST" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
  -DKV_SANITIZE=ON -DKV_TESTS=ON >/dev/null

# A target's label is its module's (kv_fuzz MODULE), which for the tools is
# not the first folder of its path: it is read from the test build's
# replay programs ("<label>_fuzzreplay_<name>"). Target names are unique.
mapfile -t KNOWN < <(ninja -C "$TEST" -t targets all |
  sed -n 's/^\([A-Za-z0-9]*\)_fuzzreplay_\([A-Za-z0-9_]*\): .*/\1:\2/p' | sort -u)
mapfile -t SOURCES < <(git ls-files '*/fuzz/*.cpp')
targets=()
for src in "${SOURCES[@]}"; do
  name=$(basename "$src" .cpp)
  [[ -n "$FILTER" && "$name" != *"$FILTER"* ]] && continue
  module=""
  for k in "${KNOWN[@]}"; do
    [[ "${k#*:}" == "$name" ]] && module=${k%%:*}
  done
  if [[ -z "$module" ]]; then
    echo "no replay program for $src" >&2
    exit 1
  fi
  targets+=("$module:$name:${src%.cpp}.seeds")
done
build=()
replay=()
for t in "${targets[@]}"; do
  IFS=: read -r module name seeds <<<"$t"
  build+=("${module}_fuzz_${name}")
  replay+=("${module}_fuzzreplay_${name}")
done
cmake --build "$FUZZ" -j "$JOBS" --target "${build[@]}"
cmake --build "$TEST" -j "$JOBS" --target "${replay[@]}"

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
for t in "${targets[@]}"; do
  IFS=: read -r module name seeds <<<"$t"
  corpus="$FUZZ/corpus/${module}_${name}"
  findings="$FUZZ/findings/${module}_${name}"
  mkdir -p "$corpus" "$findings"
  "$TEST/bin/${module}_fuzzreplay_${name}" --write-corpus "$corpus" "$seeds" >/dev/null
  log="$findings/run.log"
  status=0
  TMPDIR=$(mktemp -d) "$FUZZ/bin/${module}_fuzz_${name}" "$corpus" \
    -max_total_time="$SECONDS_EACH" -timeout=10 -malloc_limit_mb=256 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" -print_final_stats=1 >"$log" 2>&1 || status=$?
  execs=$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}')
  rss=$(grep -m1 'stat::peak_rss_mb' "$log" | awk '{print $2}')
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | awk '{print $2}')
  echo "${module}_fuzz_${name}: exit $status, ${execs:-?} runs in ${SECONDS_EACH} s, peak RSS ${rss:-?} MB," \
    "coverage ${cov:-?}, corpus $(ls "$corpus" | wc -l)"
done
