#!/usr/bin/env bash
# Installs what is needed, builds the release tree and runs the main job.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

BUILD=build/release
# Configure's progress lines (Qt's optional packages it looks for among them)
# are not shown; its warnings and errors are.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF --log-level=NOTICE
cmake --build "$BUILD" -j "$(nproc)"

# The installer's step: the two control libraries register themselves in the
# user's registry store (KV_REGISTRY_DIR, else ~/.kvresearch/registry), so
# slopewise and the other hosts find their controls.
for lib in libwellmap.so libcurvex.so; do
  "$BUILD/bin/regsvr" "$PWD/$BUILD/bin/$lib"
done

# The main job: LM on the simulated instruments (the simulated cycler on a
# pseudo-terminal as COM3 and the Petilux detector's scan board on the
# simulated USB bus, one bench and plate model), installed in a private root
# with its families, the controls and a master; closing LM stops the
# simulators. On a desktop a user works in LM.
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$BUILD/bin/runrig" --lm
fi
# Without a display LM runs offscreen and plays a whole run from its driver
# file: the protocol and plate views, Run, 12 cycles and a melting curve at a
# fast pace, the data file written, the quantitation, melting-curve and
# analysis views with their HTML reports printed to PDF. It prints C(t) and
# Tm per dye and well set read from the views, the standard line and the
# plate reads of each protocol step; the pictures and reports land in
# build/release as runrig-<view>.png and runrig-<view>-report.pdf, the data
# file beside them as runrig-auto.tad.
exec "$BUILD/bin/runrig" --lm --auto
