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

# The locales of the extra runs below; generating them again is skipped.
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
for loc in de_DE en_US; do
  locale -a | grep -qix "$loc.utf8" || $SUDO localedef -i "$loc" -f UTF-8 "$loc.UTF-8"
done

# The station records' tests need a real PostgreSQL: a private one, stopped at the end.
eval "$(scripts/test-postgres.sh start)"
trap 'scripts/test-postgres.sh stop "$PYRALO_TEST_PG_DIR"' EXIT

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPYRALO_SANITIZE=ON -DPYRALO_BUILD_BENCHMARKS=OFF
cmake --build "$BUILD" -j"$(nproc)"
# Each run is tallied at the end; a failing one does not stop the others.
ctest --test-dir "$BUILD" --output-on-failure -j2 --timeout 300 2>&1 | tee "$BUILD/ctest.log" || true

# Every test that touches times, text or exports again, in a daylight-saving zone
# under a German and under an American locale: instrument times have no zone and
# exports read the same everywhere. Test programs are picked by label (their name).
LOCALE_TESTS='^test_(qvtypes|frame_codec|cli|sim|link_sim|download_sim|download_flow|file_parser|raw_download_file|export|export_selection|download_merge|cli_export|explore_table|explore_drop|export_target|xls_writer|xls_golden|xlsx_export|explore_logic|explore_form|explore_totals|explore_graph|explore_cursors|explore_plot_tools|stats_cli|step_statistics|totals|totals_export|totals_cli|plot_sheet|main_window|main_window_daily|ui_logic|sensor_table|comparison|sensor_transfer|cli_sensors|sensor_pages|flash_image|cli_firmware|firmware_window|meter_text|meter_link|station_cli|calibration_page|calibration_page_texts|calibration_window|calibration_logic|calibration_run_cli|calibration_run|meter_data|certificate|records|records_row_check|records_lab_window|cli_link|link_text|sqlite_journal|clock_reading|export_clock_shift|cli_download|main_window_memory|records_drift|history_window|main_window_history)$'
TZ=Europe/Amsterdam LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 \
  ctest --test-dir "$BUILD" --output-on-failure -j2 --timeout 300 -L "$LOCALE_TESTS" 2>&1 | tee "$BUILD/ctest-de.log" || true
TZ=America/New_York LANG=en_US.UTF-8 \
  ctest --test-dir "$BUILD" --output-on-failure -j2 --timeout 300 -L "$LOCALE_TESTS" 2>&1 | tee "$BUILD/ctest-us.log" || true

# The Debian package: built, checked with lintian, installed with apt, used from
# /usr/bin, purged (tests/package_install.sh; as root). It compiles the shipped
# programs a second time with the release flags, which on a fresh two-core
# machine would take CI past its time goal, so it runs on request:
# PYRALO_PACKAGE_TESTS=1 scripts/test.sh
if [ "${PYRALO_PACKAGE_TESTS:-0}" = 1 ]; then
  tests/package_install.sh "$ROOT/build-package" 2>&1 | tee "$BUILD/package.log" || true
fi

# Fuzz every parser of outside bytes for a bounded time each (libFuzzer needs
# clang). To add a target: a pyralo_fuzz_target line in fuzz/CMakeLists.txt, its
# name here, and seed inputs in fuzz/corpus/NAME/.
FUZZ_TARGETS=(
  frame_receiver
  records
  record_rows
  registration_decoder
  raw_download
  ini
  sim_state
  srecord_reader
  link_replies
  certificate_sheet
  hid_identity
  certificate_results
  sensor_file
  meter_replies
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

# The suite's tally over all three runs, last, so it closes the output.
passed=0 failed=0 skipped=0
for log in "$BUILD/ctest.log" "$BUILD/ctest-de.log" "$BUILD/ctest-us.log"; do
  total=$(sed -nE 's/^[0-9]+% tests passed, [0-9]+ tests failed out of ([0-9]+)$/\1/p' "$log" | tail -n 1)
  fail=$(sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests failed out of [0-9]+$/\1/p' "$log" | tail -n 1)
  skip=$(grep -cE '^[[:space:]]+[0-9]+ - .*\(Skipped\)$' "$log" || true)
  # A run that stopped before its summary counts as a failure.
  [ -z "$total" ] && total=1 fail=1
  passed=$((passed + total - fail - skip))
  failed=$((failed + fail))
  skipped=$((skipped + skip))
done
# The package's checks, when they ran.
if [ "${PYRALO_PACKAGE_TESTS:-0}" = 1 ]; then
  pkg_pass=$(sed -nE 's/^package: ([0-9]+) passed, ([0-9]+) failed$/\1/p' "$BUILD/package.log" | tail -n 1)
  pkg_fail=$(sed -nE 's/^package: ([0-9]+) passed, ([0-9]+) failed$/\2/p' "$BUILD/package.log" | tail -n 1)
  [ -z "$pkg_pass" ] && pkg_pass=0 pkg_fail=1
  passed=$((passed + pkg_pass))
  failed=$((failed + pkg_fail))
fi
echo "tests: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
