#!/usr/bin/python3
"""Times the points of one calibration from its stamped progress lines
(KEEP_PROGRESS of calibration-run.sh) beside the floor their stability windows
set: a point is recorded once the instrument's 16-sample window holds samples
taken after the gain was set and the meter's 32-reading window is stable, which
after a change of the applied voltage means 32 new readings.

    benchmarks/calibration-points.py PROGRESS_FILE METER_INTERVAL_MS SAMPLES_PER_SECOND
"""
import re
import sys

path, interval, rate = sys.argv[1], float(sys.argv[2]) / 1000, float(sys.argv[3])
record = re.compile(r"^([\d.]+) as (found|left) (\d+x) (zero|full scale): meter")
lines = [l.rstrip("\n") for l in open(path, encoding="utf-8")]
start = float(lines[0].split(" ", 1)[0])
points, previous, level = [], start, "zero"
for line in lines:
    m = record.match(line)
    if not m:
        continue
    t = float(m.group(1))
    kind = m.group(4)
    # A zero point right after a full-scale one waits for the meter like a full-scale point.
    if kind == "full scale":
        label, floor = "full scale (meter window: 32 readings)", 32 * interval
    elif level == "full scale":
        label, floor = "zero after full scale (meter window: 32 readings)", 32 * interval
    else:
        label, floor = "zero at the next gain (instrument window: 16 samples)", 16 / rate
    points.append((m.group(2), m.group(3), label, t - previous, floor))
    previous, level = t, kind

kinds = {}
for cycle, gain, label, took, floor in points:
    kinds.setdefault((cycle, label), []).append((gain, took, floor))
print("| Points | Count | Time per point (mean, range) | Floor per point | Ratio |")
print("|---|---:|---:|---:|---:|")
for (cycle, label), rows in kinds.items():
    took = [r[1] for r in rows]
    floor = rows[0][2]
    mean = sum(took) / len(took)
    print(f"| as {cycle}, {label} | {len(rows)} | {mean:.2f} s ({min(took):.2f}-{max(took):.2f}) "
          f"| {floor:.2f} s | {mean / floor:.3f}x |")
total = previous - start
floor_total = sum(p[4] for p in points)
print(f"| **whole sequence** (first line to last point) | {len(points)} | {total:.1f} s | {floor_total:.1f} s "
      f"| **{total / floor_total:.3f}x** |")
