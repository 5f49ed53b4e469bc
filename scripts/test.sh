#!/usr/bin/env bash
# Builds PYRALO2 with AddressSanitizer/UBSan and runs every test, builds the
# Debian package and tests it installed, then a bounded fuzz run of every parser
# of outside bytes. Usage: scripts/test.sh [build-dir]
# Prints a line "phase NAME: N s (load L)" as each phase ends, with the
# machine's load average then, and all of them again at the end, before the
# tally.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${1:-$ROOT/build-test}
PACKAGE_OUT=$ROOT/build-package
FUZZ_BUILD=$ROOT/build-fuzz
JOBS=$(nproc)

PHASES=()
phase_start=$(date +%s)
script_start=$phase_start
# phase NAME: the phase that began at the last call (or at the start) has ended.
phase() {
  local now line
  now=$(date +%s)
  line="phase $1: $((now - phase_start)) s (load $(cut -d ' ' -f 1 /proc/loadavg))"
  echo "$line"
  PHASES+=("$line")
  phase_start=$now
}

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

# The station records' tests need a real PostgreSQL: a private one, stopped at
# the end; so is the background build below if it is still running then.
eval "$(scripts/test-postgres.sh start)"
background_pid=""
stop_all() {
  [ -n "$background_pid" ] && kill -- "-$background_pid" 2>/dev/null
  scripts/test-postgres.sh stop "$PYRALO_TEST_PG_DIR"
}
trap stop_all EXIT
phase "install-deps"

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPYRALO_SANITIZE=ON -DPYRALO_BUILD_BENCHMARKS=OFF
cmake --build "$BUILD" -j"$JOBS"
phase "build (Debug, ASan/UBSan)"

# While the tests below mostly wait (simulators, time-outs, serial rates), the
# idle processors build the Debian package and check it with lintian, then
# build the fuzz targets (libFuzzer needs clang). At nice 19, in the idle I/O
# class, the tests keep priority. The package is installed only after the tests, which must not see
# it. Its own session, so that an early exit stops all of it.
background() {
  local start
  start=$(date +%s)
  echo "background start at $((start - script_start)) s"
  nice -n 19 ionice -c 3 tests/package_install.sh build "$PACKAGE_OUT" >"$BUILD/package-build.log" 2>&1 || true
  echo "phase package build and lintian (background, nice 19): $(($(date +%s) - start)) s (load $(cut -d ' ' -f 1 /proc/loadavg))"
  start=$(date +%s)
  if CXX=clang++ nice -n 19 ionice -c 3 cmake -S fuzz -B "$FUZZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    nice -n 19 ionice -c 3 cmake --build "$FUZZ_BUILD" -j"$JOBS"; then
    echo ok >"$FUZZ_BUILD/built"
  fi
  echo "phase fuzz build (background, nice 19): $(($(date +%s) - start)) s (load $(cut -d ' ' -f 1 /proc/loadavg)), background end at $(($(date +%s) - script_start)) s"
}
rm -f "$FUZZ_BUILD/built"
export -f background
export BUILD PACKAGE_OUT FUZZ_BUILD JOBS script_start
setsid bash -c background >"$BUILD/background.log" 2>&1 </dev/null &
background_pid=$!

# Each run is tallied at the end; a failing one does not stop the others.
# Three tests per processor at once: most of their time is spent waiting on
# simulators, time-outs and serial rates. The few that keep the processors busy
# or fail when others do are named in tests/SchedulingProperties.cmake
# (PROCESSORS, RUN_SERIAL).
CTEST_JOBS=${CTEST_JOBS:-$((JOBS * 3))}
# A test that fails is run once more at once: one that then passes is named at
# the end as having needed it (so a flaky test is seen and mended, not hidden),
# one that fails twice fails the run.
CTEST_REPEAT=(--repeat until-pass:2)
ctest --test-dir "$BUILD" --output-on-failure -j"$CTEST_JOBS" --timeout 300 "${CTEST_REPEAT[@]}" 2>&1 | tee "$BUILD/ctest.log" || true
phase "ctest (UTC, C)"

# Every test that touches times, text or exports again, in a daylight-saving zone
# under a German and under an American locale: instrument times have no zone and
# exports read the same everywhere. Test programs are picked by label (their name).
LOCALE_TESTS='^test_(qvtypes|frame_codec|cli|sim|link_sim|download_sim|download_flow|file_parser|raw_download_file|export|export_selection|download_merge|cli_export|explore_table|explore_drop|export_target|xls_writer|xls_golden|xlsx_export|explore_logic|explore_form|explore_totals|explore_graph|explore_cursors|explore_plot_tools|explore_layout|stats_cli|step_statistics|totals|totals_export|totals_cli|plot_sheet|main_window|main_window_daily|ui_logic|sensor_table|comparison|sensor_transfer|cli_sensors|sensor_pages|flash_image|cli_firmware|firmware_window|meter_text|meter_link|station_cli|calibration_page|calibration_page_texts|calibration_window|calibration_logic|calibration_run_cli|calibration_run|meter_data|certificate|records|records_row_check|records_lab_window|cli_link|link_text|sqlite_journal|clock_reading|export_clock_shift|cli_download|main_window_memory|records_drift|history_window|main_window_history)$'
TZ=Europe/Amsterdam LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 \
  ctest --test-dir "$BUILD" --output-on-failure -j"$CTEST_JOBS" --timeout 300 "${CTEST_REPEAT[@]}" -L "$LOCALE_TESTS" 2>&1 | tee "$BUILD/ctest-de.log" || true
phase "ctest (Europe/Amsterdam, de_DE)"
TZ=America/New_York LANG=en_US.UTF-8 \
  ctest --test-dir "$BUILD" --output-on-failure -j"$CTEST_JOBS" --timeout 300 "${CTEST_REPEAT[@]}" -L "$LOCALE_TESTS" 2>&1 | tee "$BUILD/ctest-us.log" || true
phase "ctest (America/New_York, en_US)"

# The rest of the background build, if the tests ended first.
wait "$background_pid" || true
background_pid=""
cat "$BUILD/package-build.log"
phase "waiting for the background build"

# The Debian package installed with apt, used from /usr/bin, purged
# (tests/package_install.sh; as root).
tests/package_install.sh install "$PACKAGE_OUT" 2>&1 | tee "$BUILD/package-install.log" || true
phase "package install, checks and purge"

# Fuzz every parser of outside bytes for a bounded time each, two at a time
# (each fuzzer keeps one processor busy). To add a target: a pyralo_fuzz_target
# line in fuzz/CMakeLists.txt, its name here, and seed inputs in
# fuzz/corpus/NAME/.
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
fuzz_one() {
  local target=$1 rc=0
  mkdir -p "$FUZZ_BUILD/corpus/$target" "fuzz/corpus/$target"
  "$FUZZ_BUILD/fuzz_$target" -max_total_time="${FUZZ_SECONDS:-25}" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$FUZZ_BUILD/corpus/$target" "fuzz/corpus/$target" >"$FUZZ_BUILD/$target.log" 2>&1 || rc=$?
  echo "$rc" >"$FUZZ_BUILD/$target.rc"
}
FUZZ_PARALLEL=${FUZZ_PARALLEL:-$JOBS}
fuzz_passed=0 fuzz_failed=0
if [ -f "$FUZZ_BUILD/built" ]; then
  rm -f "$FUZZ_BUILD"/*.rc
  running=0
  for target in "${FUZZ_TARGETS[@]}"; do
    fuzz_one "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$FUZZ_PARALLEL" ]; then
      wait -n || true
      running=$((running - 1))
    fi
  done
  wait || true
  for target in "${FUZZ_TARGETS[@]}"; do
    echo "fuzzing $target"
    tail -n 12 "$FUZZ_BUILD/$target.log"
    if [ "$(cat "$FUZZ_BUILD/$target.rc" 2>/dev/null)" = 0 ]; then
      fuzz_passed=$((fuzz_passed + 1))
    else
      fuzz_failed=$((fuzz_failed + 1))
      echo "FAILED fuzz_$target (log: $FUZZ_BUILD/$target.log)"
    fi
  done
else
  cat "$BUILD/background.log"
  echo "FAILED: the fuzz targets did not build"
  fuzz_failed=${#FUZZ_TARGETS[@]}
fi
echo "fuzz: $fuzz_passed passed, $fuzz_failed failed"
phase "fuzz ($FUZZ_PARALLEL at a time, ${FUZZ_SECONDS:-25} s each)"

# The phases, the background's among them, then the suite's tally over all
# three runs, last, so it closes the output.
grep '^phase ' "$BUILD/background.log" || true
printf '%s\n' "${PHASES[@]}"
echo "phase total: $(($(date +%s) - script_start)) s"
passed=0 failed=0 skipped=0 parts=()
for log in "$BUILD/ctest.log" "$BUILD/ctest-de.log" "$BUILD/ctest-us.log"; do
  total=$(sed -nE 's/^[0-9]+% tests passed, [0-9]+ tests failed out of ([0-9]+)$/\1/p' "$log" | tail -n 1)
  fail=$(sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests failed out of [0-9]+$/\1/p' "$log" | tail -n 1)
  skip=$(grep -cE '^[[:space:]]+[0-9]+ - .*\(Skipped\)$' "$log" || true)
  # A run that stopped before its summary counts as a failure.
  [ -z "$total" ] && total=1 fail=1
  passed=$((passed + total - fail - skip))
  failed=$((failed + fail))
  skipped=$((skipped + skip))
  parts+=("${log##*/} $((total - fail - skip))/$fail/$skip")
done
# The package's checks: those of its build and lintian, and those of it installed.
for log in "$BUILD/package-build.log" "$BUILD/package-install.log"; do
  pkg_pass=$(sed -nE 's/^package: ([0-9]+) passed, ([0-9]+) failed$/\1/p' "$log" | tail -n 1)
  pkg_fail=$(sed -nE 's/^package: ([0-9]+) passed, ([0-9]+) failed$/\2/p' "$log" | tail -n 1)
  [ -z "$pkg_pass" ] && pkg_pass=0 pkg_fail=1
  passed=$((passed + pkg_pass))
  failed=$((failed + pkg_fail))
  parts+=("${log##*/} $pkg_pass/$pkg_fail")
done
# Each fuzz target that ran its time without a finding counts as passed.
passed=$((passed + fuzz_passed))
failed=$((failed + fuzz_failed))
parts+=("fuzz $fuzz_passed/$fuzz_failed")
# The names of the tests that failed, where the end of the output shows them,
# and of those that passed only when run again.
for log in "$BUILD/ctest.log" "$BUILD/ctest-de.log" "$BUILD/ctest-us.log"; do
  failed_names=$(sed -n '/^The following tests FAILED:$/,/^Errors while running CTest$/p' "$log" |
    sed -nE 's/^[[:space:]]+[0-9]+ - (.*) \([A-Za-z ]+\)$/\1/p')
  grep -v '\*\*\*Skipped' "$log" |
    sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: (.+) \.{3,}[^.*]*\*\*\*.*$/\1/p' | sort -u |
    while read -r name; do
      grep -qxF "$name" <<<"$failed_names" || echo "PASSED ONLY WHEN RUN AGAIN in ${log##*/}: $name"
    done || true
  sed -n '/^The following tests FAILED:$/,/^Errors while running CTest$/p' "$log" |
    grep -E '^[[:space:]]+[0-9]+ - ' | sed "s|^[[:space:]]*|FAILED in ${log##*/}: |" || true
done
echo "tally (passed/failed/skipped): ${parts[*]}"
echo "tests: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
