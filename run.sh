#!/usr/bin/env bash
# Installs what is needed, builds the release tree and runs the main job.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF
cmake --build "$BUILD" -j "$(nproc)"

# The main program (LM with a simulated instrument) is not part of the tree yet:
# the libraries and tools that exist are built above.
echo "Built the libraries and programs that exist so far into $BUILD/bin; the main program LM is not built yet."
