#!/bin/bash
# Instructions (callgrind's Ir, the machine's load does not change them) of
# `pyralo2-cli identity` and `clock get` beside the raw POSIX exchange, the
# same commands through pyralo2-cli-link and pyralo2-cli-full, and a bare
# QCoreApplication; and for pyralo2-cli, where they go: the dynamic loader,
# the station record (SQLite), the exchange with the instrument.
#
#   benchmarks/cli_link_instructions.sh [BUILD_DIR]
#
# BUILD_DIR as for cli_link_side_by_side.sh (default build-rel).
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(realpath -m "${1:-$SRC/build-rel}")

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
printf '#include <QCoreApplication>\nint main(int c, char** v) { QCoreApplication a(c, v); return a.arguments().size() > 100; }\n' \
    >"$WORK/qtcore.cpp"
# shellcheck disable=SC2046
g++ -std=c++20 -O2 -fPIC "$WORK/qtcore.cpp" -o "$WORK/qtcore" $(pkg-config --cflags --libs Qt6Core)
export XDG_DATA_HOME="$WORK/data"
unset PYRALO_EXTRA_CABLES QT_LOGGING_RULES QT_MESSAGE_PATTERN
"$FULL" --port "$DEVICE" identity >/dev/null

# Total instructions of one run; the profile is left in $LAST.
LAST=
count() { # LABEL COMMAND...
    local label=$1
    shift
    LAST="$WORK/cg.$RANDOM"
    valgrind --tool=callgrind --callgrind-out-file="$LAST" "$@" >/dev/null 2>"$LAST.log"
    local total
    total=$(grep -m1 '^summary:' "$LAST" | awk '{print $2}')
    printf '%-36s %12s Ir\n' "$label" "$(LC_ALL=en_US.UTF-8 printf "%'d" "$total")"
}

for cmd in "identity" "clock get"; do
    echo "== $cmd"
    codes=$([[ $cmd == identity ]] && echo "5 3" || echo "40")
    # shellcheck disable=SC2086
    count "raw POSIX exchange" "$WORK/raw_identity" "$DEVICE" $codes
    # shellcheck disable=SC2086
    count "pyralo2-cli $cmd" "$CLI" --port "$DEVICE" $cmd
    own=$LAST
    # shellcheck disable=SC2086
    count "pyralo2-cli-link $cmd" "$LINK" --port "$DEVICE" $cmd
    # shellcheck disable=SC2086
    count "pyralo2-cli-full $cmd" "$FULL" --port "$DEVICE" $cmd
    count "Qt Core start, nothing else" "$WORK/qtcore"
    # Where pyralo2-cli's own instructions go (inclusive counts).
    callgrind_annotate --inclusive=yes "$own" 2>/dev/null | /usr/bin/python3 -c '
import re, sys
wanted = ["_dl_relocate_object", "_dl_open", "pyralo::cli::RunQuickLinkCommand",
          "pyralo::TSqliteJournal::OpenForAppend", "sqlite3_prepare_v2", "pyralo::TSqliteJournal::Record",
          "pyralo::TPosixSerialPort::Open", "pyralo::TPosixSerialPort::Wait"]
seen = {}
for line in sys.stdin:
    m = re.match(r"\s*([\d,]+) \(\s*([\d.]+)%\)\s+(?:[^\s:]*:(?!:))?([\w~]+(?:::[\w~]+)*)[ (]", line)
    if m and m.group(3) in wanted and m.group(3) not in seen:
        seen[m.group(3)] = (m.group(1), m.group(2))
for name in wanted:
    if name in seen:
        print(f"    {seen[name][0]:>12} Ir ({seen[name][1]:>5} %) {name} (inclusive)")
' || true
    echo
done
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) (instruction counts do not depend on it)"
