#!/bin/sh
# bench_history on two cores that are kept busy: the two-core CI machine with
# another build running, as well as one machine can show it. Pins the
# benchmark and two busy loops to the same two cores; the loops end with it.
#   benchmarks/history_two_busy_cores.sh BUILD_DIR [CORES]    (CORES default 0,1)
set -eu
build=$1
cores=${2:-0,1}
. "$(dirname "$0")/busy_cores.sh"
busy_cores "$cores"
QT_QPA_PLATFORM=offscreen taskset -c "$cores" "$build/benchmarks/bench_history" \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
