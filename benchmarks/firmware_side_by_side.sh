#!/bin/bash
# Firmware benchmarks, each in one hyperfine run:
#  1. S-record parsing: `pyralo2-cli firmware check` (read, validate, CRC) side by
#     side with srec_cat converting the same file to binary;
#  2. upload throughput: `pyralo2-cli firmware upload` to the simulator paced at the
#     line rate (460,800 baud 8N1 = 46,080 bytes/s in both directions), with
#     `sleep` for the line's own time for the same image bytes beside it.
#
#   benchmarks/firmware_side_by_side.sh [BUILD_DIR] [RESULTS_DIR]
#
# BUILD_DIR (default build-rel) is configured as a Release build when it has no
# CMakeCache.txt; only pyralo-sim and pyralo2-cli are built. RUNS (default 10) and
# UPLOAD_RUNS (default 3) set hyperfine's runs; UPLOAD_BYTES (default 256000) the
# uploaded image's size. CLIENT_CPU (unset by default) keeps the uploading client
# on that core (taskset), to tell the hypervisor's cross-core wake-ups apart
# from our own time.
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(realpath -m "${1:-$SRC/build-rel}")
RESULTS=$(realpath -m "${2:-/tmp/firmware_side_by_side}")
RUNS=${RUNS:-10}
UPLOAD_RUNS=${UPLOAD_RUNS:-3}
UPLOAD_BYTES=${UPLOAD_BYTES:-256000}
CLIENT_CPU=${CLIENT_CPU:-}

if [[ ! -f "$BUILD/CMakeCache.txt" ]]; then
    cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPYRALO_BUILD_TESTS=OFF \
        -DPYRALO_BUILD_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$BUILD" --target pyralo-sim pyralo2-cli -j2 >/dev/null
CLI="$BUILD/tools/cli/pyralo2-cli"
SIM="$BUILD/tools/pyralo-sim"
mkdir -p "$RESULTS"

# A 1,000,000-byte image at 0x4000 as S3 records of 32 bytes (about 2.6 MB of text),
# ending with its S7 end record (an image without one is refused).
head -c 1000000 /dev/urandom >"$RESULTS/fw.bin"
srec_cat "$RESULTS/fw.bin" -binary -offset 0x4000 -o "$RESULTS/fw.s37" -motorola -address-length=4 \
    -execution-start-address 0x4000
ls -l "$RESULTS/fw.s37"
hyperfine -N --warmup 2 --runs "$RUNS" --export-markdown "$RESULTS/parse.md" \
    -n "pyralo2-cli firmware check" "$CLI firmware check $RESULTS/fw.s37" \
    -n "srec_cat to binary" "srec_cat $RESULTS/fw.s37 -o $RESULTS/srec_cat.bin -binary"

# The upload: a fresh simulator, paced, answering every block.
head -c "$UPLOAD_BYTES" /dev/urandom >"$RESULTS/upload.bin"
coproc SIMPROC { exec "$SIM" --paced; }
read -r DEVICE <&"${SIMPROC[0]}"
trap 'kill "$SIMPROC_PID" 2>/dev/null || true' EXIT
CLIENT="$CLI"
[[ -n "$CLIENT_CPU" ]] && CLIENT="taskset -c $CLIENT_CPU $CLI"
LINE_SECONDS=$(awk -v n="$UPLOAD_BYTES" 'BEGIN { printf "%.3f", n / 46080 }')
hyperfine -N --warmup 1 --runs "$UPLOAD_RUNS" --export-markdown "$RESULTS/upload.md" \
    --export-json "$RESULTS/upload.json" \
    -n "pyralo2-cli firmware upload ($UPLOAD_BYTES bytes)" "$CLIENT --port $DEVICE firmware upload $RESULTS/upload.bin --yes" \
    -n "line time of $UPLOAD_BYTES bytes at 46,080 B/s" "sleep $LINE_SECONDS"
# The goal's figure is the mean; the median and the slowest run show how much
# of it the machine's hiccups took.
/usr/bin/python3 - "$RESULTS/upload.json" "$UPLOAD_BYTES" <<'PY' | tee "$RESULTS/upload-share.txt"
import json, statistics, sys
times = json.load(open(sys.argv[1]))["results"][0]["times"]
n = int(sys.argv[2])
def share(t):
    return 100 * n / t / 46080
mean, median = statistics.mean(times), statistics.median(times)
print(f"upload: {n} bytes in {mean:.3f} s = {n / mean:.0f} B/s = {share(mean):.1f} % of 46,080 B/s "
      f"(median {share(median):.1f} %, runs {share(max(times)):.1f}-{share(min(times)):.1f} %)")
PY
