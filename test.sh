#!/usr/bin/env bash
# Checks that the layers include only downward, installs what is needed,
# builds the test tree (AddressSanitizer and UndefinedBehaviorSanitizer) and
# runs every test with ctest.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/check-layers.sh
./scripts/install-deps.sh

BUILD=build/test
JOBS=$(nproc)
# Most of the simulator-bound tests' time is spent waiting on time-scaled
# instruments, so ctest runs twice as many tests as there are cores (at
# least 4); tests that need a core of their own say so (PROCESSORS).
TEST_JOBS=$(( 2 * JOBS > 4 ? 2 * JOBS : 4 ))
cmake -S . -B "$BUILD" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
  -DKV_SANITIZE=ON -DKV_TESTS=ON
cmake --build "$BUILD" -j "$JOBS"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$BUILD"
ctest --output-on-failure -j "$TEST_JOBS" "$@"
