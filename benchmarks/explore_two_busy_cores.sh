#!/bin/sh
# The explorer on two cores that are kept busy: the loaded two-core machine, as
# well as one machine can show it. Pins two busy loops and the benchmarks to
# the same two cores (the loops end with the script): the wheel step at four
# years drawn as runs and through Qt's stroker (bench_explore), then the
# four-year open, one file and 208 weekly files (explore_open.sh).
#   benchmarks/explore_two_busy_cores.sh BUILD_DIR [CORES] [RUNS]   (CORES default 0,1; RUNS 3)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$1
cores=${2:-0,1}
runs=${3:-3}
. "$here/busy_cores.sh"
busy_cores "$cores"
echo "Cores $cores, each with a busy loop; load average $(cut -d' ' -f1-3 /proc/loadavg)"
QT_QPA_PLATFORM=offscreen taskset -c "$cores" "$build/benchmarks/bench_explore" \
  --benchmark_filter='WheelStepFourYears' --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null
echo "Load average $(cut -d' ' -f1-3 /proc/loadavg)"
taskset -c "$cores" "$here/explore_open.sh" "$build" "$runs"
