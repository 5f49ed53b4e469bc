# Sourced by the start-up benchmarks: PYRALO2 built in BUILD (a Release build
# configured there if it has none), the minimal window built into WORK (a
# folder removed on exit) against the same Qt. Needs SRC and BUILD set.
if [[ ! -f "$BUILD/CMakeCache.txt" ]]; then
    cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPYRALO_SANITIZE=OFF >/dev/null
fi
cmake --build "$BUILD" --target PYRALO2 -j2 >/dev/null

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# shellcheck disable=SC2046
g++ -std=c++20 -O2 -fPIC "$SRC/benchmarks/minimal_window.cpp" -o "$WORK/minimal" \
    $(pkg-config --cflags --libs Qt6Widgets)
