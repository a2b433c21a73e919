#!/usr/bin/env bash
# The CI budget: a clean clone's configure, build and ctest of the test tree
# (as ./test.sh builds it), without ccache, with
#   - wall seconds of configure, build and tests, and the build's CPU
#     minutes (user + system of every compile and link),
#   - the build's job minutes from .ninja_log (each job's duration, summed),
#     split by top folder, with the 20 costliest jobs,
#   - test seconds per label (ctest's label summary),
#   - the names of the tests that failed; their output (ctest's log of the
#     run, with each failed test's output) is kept outside the clone, in
#     ci-budget-<commit>-failed.log below $TMPDIR (or beside --out), and
#     named in the report.
#
# Usage: scripts/ci-budget.sh [options]
#   --two-cores        run on cores 0 and 1 only (taskset -c 0,1), build -j 2
#                      and ctest -j 4, as on a two-core CI machine
#   --jobs N           build jobs (default: the cores in use)
#   --targets "T ..."  build only these targets (default: all)
#   --labels REGEX     run only the tests of matching labels (ctest -L)
#   --no-tests         build only
#   --no-pch           configure with -DKV_PCH=OFF (the figures without
#                      precompiled headers)
#   --rev REV          the revision to clone (default HEAD)
#   --work DIR         where the clone goes (default: a new folder below
#                      $TMPDIR); kept with --keep, removed otherwise
#   --keep             keep the clone and its build tree
#   --out FILE         also write the report to FILE
# The clone is of this checkout's repository: uncommitted changes are not
# measured.
set -euo pipefail

die() { echo "ci-budget: $*" >&2; exit 2; }

repo=$(cd "$(dirname "$0")/.." && pwd)
two_cores=0 jobs="" targets="" labels="" run_tests=1 pch=ON rev=HEAD work="" keep=0 out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --two-cores) two_cores=1 ;;
    --jobs) jobs=${2:?}; shift ;;
    --targets) targets=${2:?}; shift ;;
    --labels) labels=${2:?}; shift ;;
    --no-tests) run_tests=0 ;;
    --no-pch) pch=OFF ;;
    --rev) rev=${2:?}; shift ;;
    --work) work=${2:?}; shift ;;
    --keep) keep=1 ;;
    --out) out=${2:?}; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown option $1 (--help lists them)" ;;
  esac
  shift
done
case "$jobs" in ''|*[!0-9]*) [ -z "$jobs" ] || die "--jobs takes a number" ;; esac

pin=()
if [ "$two_cores" = 1 ]; then
  command -v taskset > /dev/null || die "taskset is missing (util-linux)"
  pin=(taskset -c 0,1)
  cores=2
else
  cores=$(nproc)
fi
[ -n "$jobs" ] || jobs=$cores
test_jobs=$(( 2 * cores > 4 ? 2 * cores : 4 ))

if [ -z "$work" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/ci-budget.XXXXXX")
else
  [ ! -e "$work" ] || die "$work exists; name a new folder"
  mkdir -p "$work"
fi
cleanup() { if [ "$keep" = 0 ]; then rm -rf "$work"; fi; }
trap cleanup EXIT

# Measured without the compiler cache.
export CCACHE_DISABLE=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
# CPU seconds (user + system) of the finished children of this shell, as
# `times` prints them; `times` must run in this shell itself (a command
# substitution's subshell has no children), so it writes to a file.
cpu_of() { awk 'NR == 2 { for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); s += t[1] * 60 + t[2] } print s }' "$1"; }

sha=$(git -C "$repo" rev-parse --verify "$rev^{commit}") || die "no revision $rev"
src="$work/src"
git clone --quiet --no-hardlinks --no-checkout "$repo" "$src"
git -C "$src" fetch --quiet "$repo" "$sha"
git -C "$src" checkout --quiet --detach "$sha"
build="$src/build/test"
commit=$(git -C "$src" rev-parse --short HEAD)

t0=$(now)
"${pin[@]}" cmake -S "$src" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
  -DKV_SANITIZE=ON -DKV_TESTS=ON -DKV_PCH="$pch" > "$work/configure.log"
t1=$(now)
times > "$work/cpu-before"
# shellcheck disable=SC2086 # the targets are a list
"${pin[@]}" cmake --build "$build" -j "$jobs" ${targets:+--target $targets} > "$work/build.log"
times > "$work/cpu-after"
cpu0=$(cpu_of "$work/cpu-before")
cpu1=$(cpu_of "$work/cpu-after")
t2=$(now)
test_wall="-"
if [ "$run_tests" = 1 ]; then
  (cd "$build" && "${pin[@]}" ctest --output-on-failure -j "$test_jobs" ${labels:+-L "$labels"} \
     > "$work/ctest.log" 2>&1) || true
  t3=$(now)
  test_wall=$(seconds "$t2" "$t3")
  # ctest's list of the failed ones: "  <n> - <name> (<why>)" lines after
  # "The following tests FAILED:".
  failed=$(sed -n '/^The following tests FAILED:/,$p' "$work/ctest.log" |
           sed -n 's/^[[:space:]]*[0-9][0-9]* - \(.*\) ([^)]*)$/\1/p')
  failed_log=""
  if [ -n "$failed" ]; then
    if [ -n "$out" ]; then
      failed_log="$(dirname "$out")/ci-budget-$commit-failed.log"
    else
      failed_log="${TMPDIR:-/tmp}/ci-budget-$commit-failed.log"
    fi
    cp "$work/ctest.log" "$failed_log"
  fi
fi

report() {
  echo "ci-budget of $commit ($(date -u +%Y-%m-%dT%H:%MZ)): $cores cores, build -j $jobs, ctest -j $test_jobs," \
       "KV_PCH=$pch, ccache off${targets:+, targets: $targets}${labels:+, labels: $labels}"
  echo "configure $(seconds "$t0" "$t1") s, build $(seconds "$t1" "$t2") s wall," \
       "$(awk -v a="$cpu0" -v b="$cpu1" 'BEGIN { printf "%.1f", (b - a) / 60 }') CPU-min, tests $test_wall s wall"
  # .ninja_log v5: start, end (ms), mtime, output, command hash; a job with
  # several outputs is listed once per output, so jobs are counted once per
  # (start, end, hash).
  awk -F'\t' '
    /^#/ { next }
    { key = $1 FS $2 FS $5; if (key in seen) next; seen[key] = 1
      ms = $2 - $1; total += ms; n++
      kind = $4 ~ /^(bin|lib)\// ? "link" : "compile"
      split($4, parts, "/"); folder = parts[1]
      if ($4 ~ /^\//) folder = "(cmake)"
      if (kind == "link") folder = "(links)"
      if ($4 ~ /cmake_pch\.hxx\.gch$/) folder = "(precompiled headers)"
      byFolder[folder] += ms; byKind[kind] += ms
      print ms "\t" $4 > "/dev/stderr" }
    END {
      printf "build jobs %d, %.1f job-min (compile %.1f, link %.1f)\n", n, total / 60000, byKind["compile"] / 60000, byKind["link"] / 60000
      printf "job-min by folder:"
      for (f in byFolder) printf " %s %.1f;", f, byFolder[f] / 60000
      printf "\n"
    }' "$build/.ninja_log" 2> "$work/jobs.tsv"
  echo "the 20 costliest jobs (s):"
  # awk reads the whole list: head would close the pipe under sort, whose
  # SIGPIPE ends the report here (pipefail).
  sort -t"$(printf '\t')" -k1,1nr "$work/jobs.tsv" | awk -F'\t' 'NR <= 20 { printf "  %7.1f  %s\n", $1 / 1000, $2 }'
  if [ "$run_tests" = 1 ]; then
    summary=$(grep -E 'tests passed|tests failed' "$work/ctest.log" | tail -1 || true)
    echo "tests: ${summary:-none ran (see ctest.log with --keep)}"
    if [ -n "$failed" ]; then
      echo "failed:"
      printf '%s\n' "$failed" | sed 's/^/  /'
      echo "their output: $failed_log"
    fi
    echo "test seconds per label (sec*proc):"
    sed -n '/^Label Time Summary:/,/^$/p' "$work/ctest.log" | sed '1d; /^$/d; s/^/  /'
  fi
}

if [ -n "$out" ]; then
  report | tee "$out"
else
  report
fi
if [ "$keep" = 1 ]; then
  echo "kept: $work (logs: configure.log build.log ctest.log jobs.tsv)"
fi
