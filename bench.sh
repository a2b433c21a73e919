#!/usr/bin/env bash
# Builds the release tree with the benchmarks and runs them (not part of CI).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

BUILD=build/bench
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF -DKV_BENCH=ON
cmake --build "$BUILD" -j "$(nproc)"
status=0
for b in "$BUILD"/bin/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@" || status=1
done
exit $status
