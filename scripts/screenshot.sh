#!/bin/sh
# The documentation's screenshots, from the real windows against the simulated
# instrument, under Xvfb: builds pyralo-screenshots if needed and writes into docs/
#   screenshot-main-window.png  main window, connected (the README's picture)
#   screenshot-download.png     a download half-way
#   screenshot-explorer.png     the data explorer with a full sensor set
#   screenshot-explorer-table.png  its registrations table, two registrations
#                               selected and plotted on one time axis
#   screenshot-explorer-totals.png  its totals per hour beside the plot
#   screenshot-explorer-cursors.png  cursors A and B with what lies between them
#   screenshot-dark.png         the main window under a dark theme
#   screenshot-cable-pulled.png the main window after its cable was pulled out
# Needs xvfb. Look at each picture before committing it.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-ui}
out=${1:-$root/docs}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target pyralo-screenshots -j2

mkdir -p "$out"
# The 1366 x 768 laptop screen the window is made to fit.
xvfb-run -a -s "-screen 0 1366x768x24" \
  "$build/tools/pyralo-screenshots" "$out" "$root/tools/screenshots/full-sensors-state.json"
ls -l "$out"/screenshot-*.png
