#!/bin/bash
# "Open download..." of four years of one-minute data on all eight channels, one
# explorer per process, beside an explorer without data (the window's own): time
# to the first drawn frame, CPU time, peak memory and what the data adds over
# the raw records. The same four years also as 208 weekly downloads (a week of
# one registration each) opened at once into one timeline, all of it selected
# and drawn. Each row carries the load average at its end.
#
#   benchmarks/explore_open.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR defaults to build-rel (a Release build with the benchmarks); the
# download file goes to TMPDIR (default /tmp) and is removed afterwards.
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(realpath -m "${1:-$SRC/build-rel}")
RUNS=${2:-3}
TOOL="$BUILD/benchmarks/explore_open"
[[ -x "$TOOL" ]] || { echo "build explore_open in $BUILD first" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export QT_QPA_PLATFORM=offscreen

STEPS=2102400
WEEKS=208
"$TOOL" write "$WORK/four-years.pyralo" $STEPS
mkdir "$WORK/weeks"
"$TOOL" write-weeks "$WORK/weeks" $WEEKS
RAW=$((STEPS * 8 * 12))
WEEKLY_RAW=$((WEEKS * 10080 * 8 * 12))

measure() { # label, args...: one table row
    local label=$1; shift
    /usr/bin/time -f "%M %e %U %S" -o "$WORK/time.txt" "$TOOL" "$@" > "$WORK/out.txt"
    read -r peak wall user sys < <(tail -n1 "$WORK/time.txt")
    echo "$label $peak $wall $user $sys $(cut -d' ' -f1 /proc/loadavg) $(cat "$WORK/out.txt")"
}
echo "File: $(stat -c %s "$WORK/four-years.pyralo") bytes, raw records $RAW bytes"
echo "Weekly files: $WEEKS, $(du -cb "$WORK"/weeks/*.pyralo | tail -n1 | cut -f1) bytes, raw records $WEEKLY_RAW bytes"
echo "| Run | Peak RSS | Over the window's own | / raw records | Process wall | CPU | First frame, longest stall | Load |"
echo "|---|---:|---:|---:|---:|---:|---|---:|"
for run in $(seq "$RUNS"); do
    read -r _ base bwall buser bsys bload _ < <(measure window window)
    read -r _ peak wall user sys load rest < <(measure open open "$WORK/four-years.pyralo")
    over=$((peak - base))
    printf '| window only | %d MiB | | | %s s | %.2f s | | %s |\n' $((base / 1024)) "$bwall" \
        "$(echo "$buser + $bsys" | bc)" "$bload"
    printf '| open four years | %d MiB | %d MiB | %.2fx | %s s | %.2f s | %s | %s |\n' $((peak / 1024)) \
        $((over / 1024)) "$(echo "scale=4; $over * 1024 / $RAW" | bc)" "$wall" "$(echo "$user + $sys" | bc)" \
        "$rest" "$load"
    read -r _ peak wall user sys load rest < <(measure weeks open-many "$WORK/weeks")
    over=$((peak - base))
    printf '| open 208 weekly files | %d MiB | %d MiB | %.2fx | %s s | %.2f s | %s | %s |\n' $((peak / 1024)) \
        $((over / 1024)) "$(echo "scale=4; $over * 1024 / $WEEKLY_RAW" | bc)" "$wall" "$(echo "$user + $sys" | bc)" \
        "$rest" "$load"
done
echo
echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
