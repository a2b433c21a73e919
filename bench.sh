#!/usr/bin/env bash
# Builds the release tree with the benchmarks and runs them (not part of CI).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

BUILD=build/bench
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF -DKV_BENCH=ON
cmake --build "$BUILD" -j "$(nproc)"
status=0
# Qt keeps its runtime folder below TMPDIR when XDG_RUNTIME_DIR is unset:
# a private one for the whole run, so that it is not taken for a leftover.
runtime=
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  runtime=$(mktemp -d "${TMPDIR:-/tmp}/kvbenchruntime.XXXXXX")
  export XDG_RUNTIME_DIR="$runtime"
fi
for b in "$BUILD"/bin/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  # Each program's temporary files go to a folder of its own, which must be
  # empty again when it ends: a benchmark removes what it makes.
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/kvbenchrun.XXXXXX")
  TMPDIR="$tmp" "$b" "$@" || status=1
  left=$(ls -A "$tmp")
  if [ -n "$left" ]; then
    echo "$(basename "$b") left behind in its temporary folder:" $left >&2
    status=1
  fi
  rm -rf "$tmp"
done
[ -n "$runtime" ] && rm -rf "$runtime"
exit $status
