#!/usr/bin/env bash
# Builds PYRALO2 with AddressSanitizer/UBSan and runs every test, then a bounded
# fuzz run of the frame receiver. Usage: scripts/test.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${1:-$ROOT/build-test}

scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPYRALO_SANITIZE=ON -DPYRALO_BUILD_BENCHMARKS=OFF
cmake --build "$BUILD" -j"$(nproc)"
ctest --test-dir "$BUILD" --output-on-failure -j2 --timeout 300 2>&1 | tee "$BUILD/ctest.log"

# Fuzz the receive state machine for a bounded time (libFuzzer needs clang).
FUZZ_BUILD=$ROOT/build-fuzz
CXX=clang++ cmake -S fuzz -B "$FUZZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$FUZZ_BUILD" -j"$(nproc)"
mkdir -p "$FUZZ_BUILD/corpus"
"$FUZZ_BUILD/fuzz_frame_receiver" -max_total_time="${FUZZ_SECONDS:-60}" -print_final_stats=1 \
  "$FUZZ_BUILD/corpus" fuzz/corpus 2>&1 | tail -n 12

# Fuzz the firmware image's S-record reader for a bounded time too.
mkdir -p "$FUZZ_BUILD/corpus-srecord"
"$FUZZ_BUILD/fuzz_srecord_reader" -max_total_time="${FUZZ_SRECORD_SECONDS:-20}" -print_final_stats=1 \
  "$FUZZ_BUILD/corpus-srecord" fuzz/corpus-srecord 2>&1 | tail -n 12

# The suite's tally, last, so it closes the output.
total=$(sed -nE 's/^[0-9]+% tests passed, [0-9]+ tests failed out of ([0-9]+)$/\1/p' "$BUILD/ctest.log" | tail -n 1)
failed=$(sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests failed out of [0-9]+$/\1/p' "$BUILD/ctest.log" | tail -n 1)
skipped=$(grep -cE '^[[:space:]]+[0-9]+ - .*\(Skipped\)$' "$BUILD/ctest.log" || true)
echo "tests: $((total - failed - skipped)) passed, $failed failed, $skipped skipped"
