#!/usr/bin/env bash
# Builds the communication library's and the USB driver's tests with
# ThreadSanitizer in a tree of their own (build/tsan) and runs the tests of
# the link threads: transport layer, socket medium, external device, the IPC
# links and the property-tree device links; and the driver's host, its kit
# and the driver in process (transfers while a board leaves, held requests,
# closes that wait for cancelled transfers; the real bus over a fake USB
# library: arrivals and departures during transfers); and dspflash's USB listener
# (the link and the flash runs against the simulated board). Not part of CI.
#   scripts/tsan.sh [ctest arguments...]
# JOBS sets the build's and the tests' parallelism (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

BUILD=build/tsan
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
  -DKV_TSAN=ON -DKV_SANITIZE=OFF -DKV_TESTS=ON
cmake --build "$BUILD" -j "$JOBS" --target communication_tests portdrv_tests dspflash_tests

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
cd "$BUILD"
ctest --output-on-failure -j "$JOBS" \
  -R 'communication\.(PriorityQueue|TransportLayerTest|MediumWaitTest|SocketMedium|SocketAddressText|ExternalDeviceTest|IpcLinkTest|NetworkLayer|Ptdi|Shell|PropertyDI)|portdrv\.(Host|Kit|Portdrv|LibusbBus)\.|dspflash\.(UsbLinkTest|FlashProgrammerTest|ReplyBuffer)' "$@"
