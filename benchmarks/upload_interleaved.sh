#!/bin/bash
# Two simulator builds side by side: the same client uploads the same image to
# each in turn, ROUNDS times, so that both meet the same moments of a busy or
# quiet machine. For judging a change to the simulator's line model (or, with
# CLIENT set, to the client) by its effect rather than by the machine's mood.
#
#   benchmarks/upload_interleaved.sh SIM_A SIM_B [ROUNDS] [CLIENT]
#
# SIM_A, SIM_B: pyralo-sim programs (run with --paced); ROUNDS default 10;
# CLIENT default build-rel/tools/cli/pyralo2-cli. UPLOAD_BYTES as in
# firmware_side_by_side.sh (default 256000).
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SIM_A=$(realpath "$1")
SIM_B=$(realpath "$2")
ROUNDS=${3:-10}
CLIENT=$(realpath "${4:-$SRC/build-rel/tools/cli/pyralo2-cli}")
UPLOAD_BYTES=${UPLOAD_BYTES:-256000}
WORK=$(mktemp -d)
trap 'kill "${PIDS[@]}" 2>/dev/null || true; rm -rf "$WORK"' EXIT

head -c "$UPLOAD_BYTES" /dev/urandom >"$WORK/upload.bin"
PIDS=()
DEVICES=()
for SIM in "$SIM_A" "$SIM_B"; do
    # Each simulator prints its device path first.
    mkfifo "$WORK/path"
    "$SIM" --paced >"$WORK/path" &
    PIDS+=($!)
    read -r DEVICE <"$WORK/path"
    rm "$WORK/path"
    DEVICES+=("$DEVICE")
done

for ((round = 0; round < ROUNDS; ++round)); do
    for which in 0 1; do
        START=$(date +%s%N)
        "$CLIENT" --port "${DEVICES[$which]}" firmware upload "$WORK/upload.bin" --yes >/dev/null 2>&1
        END=$(date +%s%N)
        echo "$which $(((END - START) / 1000))"
    done
done >"$WORK/times"

/usr/bin/python3 - "$WORK/times" "$UPLOAD_BYTES" "$SIM_A" "$SIM_B" <<'PY'
import statistics, sys
n = int(sys.argv[2])
runs = {0: [], 1: []}
for line in open(sys.argv[1]):
    which, us = line.split()
    runs[int(which)].append(int(us) / 1e6)
def share(t):
    return 100 * n / t / 46080
for which, name in ((0, sys.argv[3]), (1, sys.argv[4])):
    t = runs[which]
    mean, median = statistics.mean(t), statistics.median(t)
    print(f"{name}: {len(t)} uploads of {n} bytes, mean {mean:.3f} s = {share(mean):.1f} %, "
          f"median {median:.3f} s = {share(median):.1f} %, runs {min(t):.3f}-{max(t):.3f} s")
PY
