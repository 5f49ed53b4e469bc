#!/usr/bin/env bash
# Builds PYRALO2 and starts it. Without an instrument cable (USB 0403:6015) it
# starts in demo mode with a simulated instrument. Extra arguments go to PYRALO2.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-$PWD/build}

scripts/install-deps.sh
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPYRALO_BUILD_TESTS=OFF -DPYRALO_BUILD_BENCHMARKS=OFF
cmake --build "$BUILD" -j"$(nproc)"

cable_present() {
  for dev in /sys/bus/usb/devices/*; do
    [ -f "$dev/idVendor" ] && [ "$(cat "$dev/idVendor")" = "0403" ] && [ "$(cat "$dev/idProduct")" = "6015" ] && return 0
  done
  return 1
}

args=("$@")
if ! cable_present; then
  echo "No PYRALO cable found: starting with a simulated instrument."
  args=(--demo "${args[@]}")
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: running under Xvfb."
  exec xvfb-run -a "$BUILD/app/PYRALO2" "${args[@]}"
fi
exec "$BUILD/app/PYRALO2" "${args[@]}"
