#!/bin/bash
# Idle CPU of the connected main window: starts `PYRALO2 --demo --demo-autoconnect` on
# Qt's offscreen platform, lets it connect, then reads the process's CPU time (user +
# system, from /proc/PID/stat) over a quiet period and prints it as a share of one core.
#
#   benchmarks/idle_cpu.sh [BUILD_DIR] [SECONDS]
#
# BUILD_DIR defaults to build-rel in the source tree (a Release build is configured
# there if it has none; only PYRALO2 is built). SECONDS defaults to 60. SETTLE (default
# 10) is the time allowed for start-up and connecting before the measurement begins.
# With NOT_CONNECTED=1 the window runs without --demo-autoconnect, for comparison.
# Then, in the same run, the window while it polls the demo meter every 500 ms, on the
# main page and on the CALIBRATION page (benchmarks/idle_page.cpp: the calibration
# service level from a file of its own); PAGES=0 leaves these out.
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(realpath -m "${1:-$SRC/build-rel}")
SECONDS_MEASURED=${2:-60}
SETTLE=${SETTLE:-10}

if [[ ! -f "$BUILD/CMakeCache.txt" ]]; then
    cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPYRALO_SANITIZE=OFF >/dev/null
fi
TARGETS=(PYRALO2)
[[ "${PAGES:-1}" == 0 ]] || TARGETS+=(idle_page)
cmake --build "$BUILD" --target "${TARGETS[@]}" -j2 >/dev/null

ARGS=(--demo --no-splash)
[[ "${NOT_CONNECTED:-0}" == 1 ]] || ARGS+=(--demo-autoconnect)

# A private settings folder, so the user's window positions and folders stay untouched.
HOME_DIR=$(mktemp -d)
trap 'kill "$PID" 2>/dev/null || true; rm -rf "$HOME_DIR"' EXIT
XDG_CONFIG_HOME="$HOME_DIR" QT_QPA_PLATFORM=offscreen "$BUILD/app/PYRALO2" "${ARGS[@]}" \
    >"$HOME_DIR/out.log" 2>&1 &
PID=$!

ticks() { # user + system clock ticks of the process
    awk '{ print $14 + $15 }' "/proc/$PID/stat"
}
sleep "$SETTLE"
kill -0 "$PID" || { echo "PYRALO2 ended early:"; cat "$HOME_DIR/out.log"; exit 1; }
start=$(ticks)
sleep "$SECONDS_MEASURED"
end=$(ticks)
hz=$(getconf CLK_TCK)
awk -v t=$((end - start)) -v hz="$hz" -v s="$SECONDS_MEASURED" -v args="${ARGS[*]}" \
    'BEGIN { printf "PYRALO2 %s: %.2f s CPU in %d s = %.3f %% of one core\n", args, t / hz, s, 100 * t / hz / s }'
echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"

kill "$PID" 2>/dev/null || true
wait "$PID" 2>/dev/null || true

if [[ "${PAGES:-1}" != 0 ]]; then
    for page in main calibration; do
        XDG_CONFIG_HOME="$HOME_DIR" QT_QPA_PLATFORM=offscreen \
            "$BUILD/benchmarks/idle_page" "$page" "$SECONDS_MEASURED" "$SETTLE"
        echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
    done
fi
