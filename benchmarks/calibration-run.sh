#!/bin/bash
# Wall time of one whole calibration (pyralo2-cli calibrate) against the bench of
# the three simulator programs, at the given rates:
#   benchmarks/calibration-run.sh BUILD_DIR METER_INTERVAL_MS SAMPLES_PER_SECOND
# e.g. 500 10 (the real meter period and the instrument's calibration rate) or
# 20 200 (the end-to-end test's fast rates). Prints the elapsed time and the
# CPU time of the client; the simulated unit has offset 1234 counts, gain +0.2 %.
# KEEP_PROGRESS=FILE keeps the progress lines, each with its seconds since the
# start, and the client's own timeline (the pyralo.calibration debug lines, each
# with the client's seconds since it started), from which
# benchmarks/calibration-points.py times the points. Run it, the client and the
# simulators as they are (no nice): a starved simulator sends its samples late.
# STALL_SIM=MS holds the instrument simulator up for MS ms of every second
# (SIGSTOP, SIGCONT), as a loaded machine may: what that costs the calibration.
set -eu
BUILD=$(cd "$1" && pwd); INTERVAL=$2; RATE=$3
SRC=$(cd "$(dirname "$0")/.." && pwd)
# The certificate template is looked for beside the client.
TEMPLATE=calibration/certificate/template/ZU16CalibrationCertificateTemplate.xlsx
[ -e "$BUILD/tests/$(basename $TEMPLATE)" ] || cp "$SRC/$TEMPLATE" "$BUILD/tests/"
WORK=$(mktemp -d)
STALLER=
trap 'kill $STALLER $VG $METER $SIM 2>/dev/null; kill -CONT $SIM 2>/dev/null || true; [ -z "${KEEP_PROGRESS:-}" ] || cp "$WORK/progress.txt" "$KEEP_PROGRESS"; rm -rf "$WORK"' EXIT
cd "$WORK"
echo '{"AnalogFrontEnd": {"OffsetCounts": 1234, "GainErrorPpm": 2000, "NoiseCounts": 3}}' > unit.json
"$BUILD/tools/vg-sim/pyralo-vg-sim" --socket "$WORK/vg" --bench-file "$WORK/bench" > vg.out 2>&1 & VG=$!
"$BUILD/tools/meter-sim/pyralo-meter-sim" --bench-file "$WORK/bench" --noise 0.0000001 > meter.out 2>&1 & METER=$!
# SIGHUP ignored: a stopped process whose group loses its parent's session gets one.
( [ -z "${STALL_SIM:-}" ] || trap '' HUP
  exec "$BUILD/tools/pyralo-sim" --state unit.json --cal-rate "$RATE" --bench-file "$WORK/bench" > sim.out 2> sim.err ) & SIM=$!
for i in $(seq 50); do [ -s meter.out ] && [ -s sim.out ] && [ -s vg.out ] && break; sleep 0.2; done
if [ -n "${STALL_SIM:-}" ]; then
  ( trap 'kill -CONT $SIM 2>/dev/null; exit 0' TERM
    while kill -0 $SIM 2>/dev/null; do
      sleep "$(printf '0.%03d' $((1000 - STALL_SIM)))"; kill -STOP $SIM
      sleep "$(printf '0.%03d' "$STALL_SIM")"; kill -CONT $SIM
    done ) & STALLER=$!
fi
# A calibration needs the calibration level: the tests' build of the client
# reads it from a file of its own (the program only from /etc/pyralo).
mkdir -m 755 admin && printf '[Service]\nLevel=1\n' > admin/PYRALO.ini && chmod 644 admin/PYRALO.ini
# Each progress line with the seconds since the start, so the points can be timed.
# Pure shell arithmetic in microseconds: no process per line to fall behind.
stamp() {
  local t0=${EPOCHREALTIME/./} line us
  while IFS= read -r line; do
    us=$(( ${EPOCHREALTIME/./} - t0 ))
    printf '%d.%02d %s\n' $(( us / 1000000 )) $(( us % 1000000 / 10000 )) "$line"
  done
}
LOAD_START=$(cut -d' ' -f1-3 /proc/loadavg)
START=$(date +%s.%N)
QT_LOGGING_RULES="pyralo.calibration.debug=true" QT_MESSAGE_PATTERN="[%{time process}] %{category}: %{message}" \
PYRALO_CONFIG_DIR="$WORK/config" PYRALO_GENERATOR="unix:$WORK/vg" PYRALO_TEST_SERVICE_FILE="$WORK/admin/PYRALO.ini" \
  /usr/bin/time -f "client CPU: %U s user, %S s system" \
  "$BUILD/tests/pyralo2-cli-test-service" --port "$(head -1 sim.out)" calibrate --meter "127.0.0.1:$(head -1 meter.out)" \
  --operator Bench --meter-interval "$INTERVAL" > result.txt 2> >(stamp > progress.txt) || { sleep 1; grep -v pyralo.calibration progress.txt | tail -5; exit 1; }
END=$(date +%s.%N)
sleep 1 # the stamping of the last lines
grep -v pyralo.calibration progress.txt | tail -1
echo "meter every $INTERVAL ms, $RATE samples/s: $(echo "$END - $START" | bc) s for the whole calibration"
echo "load: $LOAD_START at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end"
