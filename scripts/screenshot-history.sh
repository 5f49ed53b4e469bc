#!/bin/sh
# Pictures of the HISTORY window (the timeline, and the drift chart of gain 1x)
# on a journal of the simulated instrument, into docs/: builds the helper if
# needed and runs it under Xvfb on a 1366 x 768 laptop screen. Needs xvfb.
# Look at both pictures before committing them.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-ui}
out=${1:-$root/docs}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target pyralo-history-screenshot -j2
mkdir -p "$out"
# Times in a zone with a name of its own (CET/CEST), as most users see them.
TZ=${TZ:-Europe/Amsterdam} xvfb-run -a -s "-screen 0 1366x768x24" \
  "$build/tools/pyralo-history-screenshot" "$out"
ls -l "$out"/screenshot-history.png "$out"/screenshot-drift.png
