#!/bin/bash
# Peak memory of the .xls export at a quarter year, one year and four years of
# one-minute steps on all eight channels, each beside the same process without the
# export (generate + decode: the raw records), so the difference is the writer's.
#
#   benchmarks/xls_memory.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build-rel (a Release build is configured there if it has none).
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(realpath -m "${1:-$SRC/build-rel}")
if [[ ! -f "$BUILD/CMakeCache.txt" ]]; then
    cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPYRALO_SANITIZE=OFF >/dev/null
fi
cmake --build "$BUILD" --target export_year -j2 >/dev/null
TOOL="$BUILD/benchmarks/export_year"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

measure() { # args...: prints "peak KiB, wall s"
    /usr/bin/time -f "%M %e" -o "$WORK/time.txt" "$@" >/dev/null
    tail -n1 "$WORK/time.txt"
}
echo "| Steps | Raw records | Peak RSS, decode only | Peak RSS, + .xls export | Export's own | .xls file | Wall, + .xls |"
echo "|---:|---:|---:|---:|---:|---:|---:|"
for steps in 131400 525600 2102400; do
    read -r base _ < <(measure $TOOL --steps $steps decode)
    read -r peak wall < <(measure $TOOL --steps $steps export "$WORK/out.xls")
    size=$(stat -c %s "$WORK/out.xls")
    printf '| %d | %d MB | %d MiB | %d MiB | %d MiB | %d MB | %s s |\n' \
        "$steps" $((steps * 8 * 12 / 1000000)) $((base / 1024)) $((peak / 1024)) \
        $(((peak - base) / 1024)) $((size / 1000000)) "$wall"
done
echo
echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
