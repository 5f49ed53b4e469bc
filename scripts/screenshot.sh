#!/bin/sh
# Screenshot of the main window connected to the simulated instrument:
# builds PYRALO2 if needed, runs it under Xvfb in demo mode and writes
# docs/screenshot-main-window.png. Needs xvfb and imagemagick.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-ui}
out=${1:-$root/docs/screenshot-main-window.png}

if [ ! -x "$build/app/PYRALO2" ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target PYRALO2 -j2

# A settings folder of its own, so the user's window geometry does not leak in.
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
mkdir -p "$(dirname "$out")"

PYRALO_CONFIG_DIR=$config \
xvfb-run -a -s "-screen 0 1280x800x24" sh -c '
  "$1" --demo --no-splash --demo-autoconnect &
  app=$!
  sleep 4
  /usr/bin/import -window root "$2.full.png"
  /usr/bin/convert "$2.full.png" -trim +repage "$2"
  rm -f "$2.full.png"
  kill $app
  wait $app 2>/dev/null || true
' sh "$build/app/PYRALO2" "$out"

echo "$out"
