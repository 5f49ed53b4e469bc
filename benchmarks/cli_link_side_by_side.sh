#!/bin/bash
# `pyralo2-cli identity` and `pyralo2-cli clock get` beside their floor: a
# 40-line C program (raw_identity.c, compiled here) that sends the same requests
# over the same simulator's pseudo-terminal and reads the replies. Beside them,
# for comparison: the same commands through pyralo2-cli-link (Qt Core and Serial
# Port, which served them before the entry program answered them itself) and
# pyralo2-cli-full (every command in one Qt program), and a program that only
# starts Qt Core (a QCoreApplication, then return: the floor of any program built
# on Qt Core, compiled here); for identity also the raw exchange followed by one
# SQLite insert into the same records file (raw_identity.c -DWITH_RECORD), the
# floor of identity with its record. One hyperfine run per command holds them
# all; CPU is user + system. identity records a "connected" event in a station records
# file of the run's own (made by the Qt program before the measurement, as a
# station's first use makes it), so each run includes that write.
#
#   benchmarks/cli_link_side_by_side.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR defaults to build-rel in the source tree (a Release build is configured
# there if it has none; only pyralo-sim and pyralo2-cli with the programs it
# starts are built). RUNS defaults to 50.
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
LINK="$BUILD/tools/cli/pyralo2-cli-link"
FULL="$BUILD/tools/cli/pyralo2-cli-full"
SIM="$BUILD/tools/pyralo-sim"

WORK=$(mktemp -d)
coproc SIMPROC { exec "$SIM"; }
trap 'kill "$SIMPROC_PID" 2>/dev/null || true; rm -rf "$WORK"' EXIT
read -r DEVICE <&"${SIMPROC[0]}"
cc -std=c11 -O2 -Wall "$SRC/benchmarks/raw_identity.c" -o "$WORK/raw_identity"
cc -std=c11 -O2 -Wall -DWITH_RECORD "$SRC/benchmarks/raw_identity.c" -o "$WORK/raw_recorded" -lsqlite3
cat >"$WORK/qtcore.cpp" <<'CPP'
#include <QCoreApplication>
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return app.arguments().size() > 100;
}
CPP
# shellcheck disable=SC2046
g++ -std=c++20 -O2 -fPIC "$WORK/qtcore.cpp" -o "$WORK/qtcore" $(pkg-config --cflags --libs Qt6Core)

# The run's own station records, made by the Qt program; no administrator's file
# is read differently by the programs; no cable search.
export XDG_DATA_HOME="$WORK/data"
unset PYRALO_EXTRA_CABLES QT_LOGGING_RULES QT_MESSAGE_PATTERN
"$FULL" --port "$DEVICE" identity >/dev/null
# Each answers once before the measurement, so a broken one stops the script;
# the entry must answer as the Qt programs do, and without loading Qt.
"$WORK/raw_identity" "$DEVICE" >/dev/null
# (one after the other: the port takes one program at a time)
for program in "$CLI" "$LINK" "$FULL"; do
    "$program" --port "$DEVICE" --json identity >"$WORK/$(basename "$program").json"
done
cmp "$WORK/pyralo2-cli.json" "$WORK/pyralo2-cli-link.json"
cmp "$WORK/pyralo2-cli.json" "$WORK/pyralo2-cli-full.json"
if LD_DEBUG=files "$CLI" --port "$DEVICE" identity 2>&1 >/dev/null | grep -q libQt6Core; then
    echo "pyralo2-cli identity loaded Qt: it did not take its own path" >&2
    exit 1
fi

measure() { # NAME RAW_CODES COMMAND...
    local name=$1 codes=$2
    shift 2
    local recorded=()
    # identity's floor with its record: the same exchange and one SQLite insert.
    [[ $name == identity ]] && recorded=(-n "raw exchange + SQLite insert" \
        "$WORK/raw_recorded $DEVICE $XDG_DATA_HOME/PYRALO2/records.sqlite")
    hyperfine -N --warmup 5 --runs "$RUNS" --export-json "$WORK/$name.json" \
        -n "raw POSIX exchange" "$WORK/raw_identity $DEVICE $codes" "${recorded[@]}" \
        -n "pyralo2-cli $*" "$CLI --port $DEVICE $*" \
        -n "pyralo2-cli-link $*" "$LINK --port $DEVICE $*" \
        -n "pyralo2-cli-full $*" "$FULL --port $DEVICE $*" \
        -n "Qt Core start, nothing else" "$WORK/qtcore" >/dev/null
    local load
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    /usr/bin/python3 - "$WORK/$name.json" "$load" <<'PY'
import json, sys
res = json.load(open(sys.argv[1]))["results"]
cpu = lambda r: (r["user"] + r["system"]) * 1000
raw = res[0]
for r in res:
    print(f"{r['command']:32} wall {r['mean']*1000:6.1f} ms ± {r['stddev']*1000:4.1f} (median {r['median']*1000:6.1f})"
          f"   CPU {cpu(r):6.1f} ms   ratio wall {r['mean']/raw['mean']:5.2f}x  CPU {cpu(r)/cpu(raw):5.2f}x")
print(f"load average {sys.argv[2]}")
PY
}

measure identity "5 3" identity
echo
measure clock-get "40" clock get
