#!/bin/bash
# `pyralo2-cli identity` beside its floor: a 30-line C program (raw_identity.c,
# compiled here) that sends the same two requests over the same simulator's
# pseudo-terminal and reads both replies, and `pyralo2-cli-full identity` (every
# command in one Qt program, which served identity before pyralo2-cli-link did)
# for comparison, and a program that only starts Qt Core (a QCoreApplication,
# then return: the floor of any program built on Qt Core, compiled here). One
# hyperfine run holds all four; CPU is user + system.
#
#   benchmarks/cli_link_side_by_side.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR defaults to build-rel in the source tree (a Release build is configured
# there if it has none; only pyralo-sim and pyralo2-cli are built). RUNS defaults
# to 50.
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(realpath -m "${1:-$SRC/build-rel}")
RUNS=${2:-50}

if [[ ! -f "$BUILD/CMakeCache.txt" ]]; then
    cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPYRALO_SANITIZE=OFF \
        -DPYRALO_BUILD_TESTS=OFF -DPYRALO_BUILD_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$BUILD" --target pyralo-sim pyralo2-cli -j2 >/dev/null
CLI="$BUILD/tools/cli/pyralo2-cli"
FULL="$BUILD/tools/cli/pyralo2-cli-full"
SIM="$BUILD/tools/pyralo-sim"

WORK=$(mktemp -d)
coproc SIMPROC { exec "$SIM"; }
trap 'kill "$SIMPROC_PID" 2>/dev/null || true; rm -rf "$WORK"' EXIT
read -r DEVICE <&"${SIMPROC[0]}"
cc -std=c11 -O2 -Wall "$SRC/benchmarks/raw_identity.c" -o "$WORK/raw_identity"
cat >"$WORK/qtcore.cpp" <<'CPP'
#include <QCoreApplication>
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return app.arguments().size() > 100;
}
CPP
# shellcheck disable=SC2046
g++ -std=c++20 -O2 -fPIC "$WORK/qtcore.cpp" -o "$WORK/qtcore" $(pkg-config --cflags --libs Qt6Core)

# Each answers once before the measurement, so a broken one stops the script.
"$WORK/raw_identity" "$DEVICE"
"$CLI" --port "$DEVICE" identity
cmp <("$CLI" --port "$DEVICE" --json identity) <("$FULL" --port "$DEVICE" --json identity)

# No administrator's file is read differently by either program; no cable search.
unset PYRALO_EXTRA_CABLES
hyperfine -N --warmup 5 --runs "$RUNS" --export-json "$WORK/identity.json" \
    -n "raw POSIX exchange" "$WORK/raw_identity $DEVICE" \
    -n "pyralo2-cli identity" "$CLI --port $DEVICE identity" \
    -n "pyralo2-cli-full identity" "$FULL --port $DEVICE identity" \
    -n "Qt Core start, nothing else" "$WORK/qtcore" >/dev/null
LOAD=$(cut -d' ' -f1-3 /proc/loadavg)
/usr/bin/python3 - "$WORK/identity.json" "$LOAD" <<'PY'
import json, sys
res = json.load(open(sys.argv[1]))["results"]
cpu = lambda r: (r["user"] + r["system"]) * 1000
raw = res[0]
for r in res:
    print(f"{r['command']:28} wall {r['mean']*1000:6.1f} ms ± {r['stddev']*1000:4.1f} (median {r['median']*1000:6.1f})"
          f"   CPU {cpu(r):6.1f} ms   ratio wall {r['mean']/raw['mean']:5.2f}x  CPU {cpu(r)/cpu(raw):5.2f}x")
print(f"load average {sys.argv[2]}")
PY
