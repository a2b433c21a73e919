#!/usr/bin/env bash
# Installs what is needed, builds the release tree and runs the main job.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF
cmake --build "$BUILD" -j "$(nproc)"

# The installer's step: the two control libraries register themselves in the
# user's registry store (KV_REGISTRY_DIR, else ~/.kvresearch/registry), so
# slopewise and the other hosts find their controls.
for lib in libwellmap.so libcurvex.so; do
  "$BUILD/bin/regsvr" "$PWD/$BUILD/bin/$lib"
done

# The main job. On a desktop: LM on the simulated instruments (the simulated
# cycler on a pseudo-terminal as COM3 and the Petilux detector's scan board on
# the simulated USB bus, one bench and plate model), installed in a private
# root with its families, the controls and a master; closing LM stops the
# simulators.
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$BUILD/bin/runrig" --lm
fi
# Without a display: a whole simulated run played from the GUI's side on the
# same simulators; benchrun runs 40 cycles and a melting curve from a master
# file, and the data file is built from the run directory, reopened and
# analysed. Time-scaled: about a minute or two.
"$BUILD/bin/runrig" --demo
