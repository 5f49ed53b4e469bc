#!/usr/bin/env bash
# Builds PYRALO2 with AddressSanitizer/UBSan and runs every test, then a bounded
# fuzz run of every parser of outside bytes. Usage: scripts/test.sh [build-dir]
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

# Fuzz every parser of outside bytes for a bounded time each (libFuzzer needs
# clang). To add a target: a pyralo_fuzz_target line in fuzz/CMakeLists.txt, its
# name here, and seed inputs in fuzz/corpus/NAME/.
FUZZ_TARGETS=(
  frame_receiver
  records
  registration_decoder
  raw_download
  ini
  sim_state
  srecord_reader
)
FUZZ_BUILD=$ROOT/build-fuzz
CXX=clang++ cmake -S fuzz -B "$FUZZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$FUZZ_BUILD" -j"$(nproc)"
for target in "${FUZZ_TARGETS[@]}"; do
  echo "fuzzing $target"
  mkdir -p "$FUZZ_BUILD/corpus/$target" "fuzz/corpus/$target"
  "$FUZZ_BUILD/fuzz_$target" -max_total_time="${FUZZ_SECONDS:-25}" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$FUZZ_BUILD/corpus/$target" "fuzz/corpus/$target" 2>&1 | tail -n 12
done

# The suite's tally, last, so it closes the output.
total=$(sed -nE 's/^[0-9]+% tests passed, [0-9]+ tests failed out of ([0-9]+)$/\1/p' "$BUILD/ctest.log" | tail -n 1)
failed=$(sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests failed out of [0-9]+$/\1/p' "$BUILD/ctest.log" | tail -n 1)
skipped=$(grep -cE '^[[:space:]]+[0-9]+ - .*\(Skipped\)$' "$BUILD/ctest.log" || true)
echo "tests: $((total - failed - skipped)) passed, $failed failed, $skipped skipped"
