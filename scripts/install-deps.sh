#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: when
# every package is present it does nothing, otherwise it runs apt-get update
# once and installs what is missing.
set -euo pipefail

# fonts-dejavu-extra: DejaVu Sans Condensed, the dialog font (ui/qt/DialogUnits.h):
# the one packaged face that measures as the dialog templates' font did and fits
# their captions, so every window has its template's size and looks the same on
# every machine.
PACKAGES=(
  cmake ninja-build g++ pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libusb-1.0-0-dev
  qt6-base-dev fonts-dejavu-core fonts-dejavu-extra
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
