#!/bin/sh
# Pictures of the CALIBRATION page during and after a calibration on the
# simulated bench, into docs/: builds the helper if needed and runs it on the
# offscreen platform (no display needed), on a 1366 x 768 laptop screen.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-ui}
out=${1:-$root/docs}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target pyralo-calibration-screenshot -j2
mkdir -p "$out"
QT_QPA_PLATFORM="offscreen:configfile=$root/tools/screenshot/laptop-screen.json" \
  "$build/tools/pyralo-calibration-screenshot" "$out"
