#!/usr/bin/python3
"""Times the points of one calibration from the client's own timeline (the
pyralo.calibration debug lines that calibration-run.sh keeps with KEEP_PROGRESS)
beside the floors their stability rules set, and says where each point's time
went.

    benchmarks/calibration-points.py PROGRESS_FILE METER_INTERVAL_MS SAMPLES_PER_SECOND

Two floors per point:
- the windows alone: a zero point at the next gain needs 16 fresh instrument
  samples (16 / rate); a full-scale point, and the zero point right after one,
  need 32 new meter readings (32 x interval);
- with the rule that a point is taken at a meter reading: the first reading
  after those 16 samples, i.e. a whole number of meter periods
  (ceil(16 / rate / interval) of them); the 32 readings are already whole.

Where the time went, per point: the set-up (from the reading that took the
previous point to the gain change's reply), the 16 fresh samples after that
reply, any further samples until the change window was stable, and the wait
from the moment both windows were stable to the reading that took the point.
"""
import math
import re
import sys

path, interval, rate = sys.argv[1], float(sys.argv[2]) / 1000, float(sys.argv[3])
line_re = re.compile(r"\[\s*([\d.]+)\] pyralo\.calibration: (.*)$")
sample_re = re.compile(r"sample (\d+) at this gain: .*, (stable|not stable)$")
reading_re = re.compile(r"meter reading: instrument \d+ samples")
window_re = re.compile(r"meter window (stable|not stable)(?:; step (done|not done) in \d+ ms)?$")
point_re = re.compile(r"point recorded: as (found|left) (\d+x) (zero|full scale)$")

# A client without the debug timeline (an older build): its progress lines,
# stamped by calibration-run.sh, give the time of each point and nothing else.
stamped_re = re.compile(r"^([\d.]+) (?:(Waiting|As found)|as (found|left) (\d+x) (zero|full scale): meter)")
events = []
lines = open(path, encoding="utf-8").read().splitlines()
for raw in lines:
    m = line_re.search(raw)
    if m:
        events.append((float(m.group(1)), m.group(2)))
timeline = bool(events)
if not events:
    first = True
    for raw in lines:
        m = stamped_re.match(raw)
        if not m:
            continue
        t = float(m.group(1))
        if first:
            events.append((t, "calibration started"))
            first = False
        if m.group(3):
            events += [(t, "meter reading: instrument 0 samples, stable"), (t, "meter window stable; step done in 0 ms"),
                       (t, f"point recorded: as {m.group(3)} {m.group(4)} {m.group(5)}")]
if not events:
    sys.exit("no calibration lines in " + path)

start = next(t for t, e in events if e == "calibration started")
zero_periods = math.ceil(round(16 / rate / interval, 9))
points, readings = [], []
prev_taken, prev_kind = start, "zero"
# What the current point has seen so far; a step's own gain change already
# belongs to the next point.
answered = sample16 = stable_at = meter_stable = None
open_readings = []
taken = None  # (reading time, what the point had seen then)
for t, e in events:
    if e.startswith("gain change to") and e.endswith("answered"):
        answered, sample16, stable_at = t, None, None
        continue
    m = sample_re.match(e)
    if m:
        n = int(m.group(1))
        if n == 16:
            sample16 = t
        if m.group(2) == "stable" and n >= 16 and stable_at is None:
            stable_at = t
        continue
    if reading_re.match(e):
        readings.append(t)
        # A reading that comes while a step waits for the instrument is logged
        # inside that step's reading; its window line closes it first.
        open_readings.append((t, (answered, sample16, stable_at, meter_stable)))
        continue
    m = window_re.match(e)
    if m and open_readings:
        reading_at, seen = open_readings.pop()
        # A step ran only with both windows stable; the line tells the window
        # after the step, which a gain change has restarted.
        if (m.group(1) == "stable" or m.group(2)) and meter_stable is None:
            meter_stable = reading_at
            seen = seen[:3] + (reading_at,)
        if m.group(2) == "done":
            taken = (reading_at, seen)
            meter_stable = None
        continue
    m = point_re.match(e)
    if not m or taken is None:
        continue
    cycle, gain, kind = m.group(1), m.group(2), m.group(3)
    at, (p_answered, p_sample16, p_stable, p_meter) = taken
    if kind == "full scale" or prev_kind == "full scale":
        label = "full scale" if kind == "full scale" else "zero after full scale"
        label += " (meter window: 32 readings)"
        floor = rule = 32 * interval
    else:
        label = "zero at the next gain (instrument window: 16 samples)"
        floor, rule = 16 / rate, zero_periods * interval
    ready = max(x for x in (p_stable, p_meter, prev_taken) if x is not None)
    setup_end = p_answered if p_answered is not None and p_answered >= prev_taken else prev_taken
    points.append({
        "cycle": cycle, "gain": gain, "label": label, "took": at - prev_taken,
        "floor": floor, "rule": rule, "setup": setup_end - prev_taken,
        "samples16": (p_sample16 - setup_end) if p_sample16 else None,
        "settle": (p_stable - p_sample16) if p_stable and p_sample16 else None,
        "wait": at - ready,
    })
    prev_taken, prev_kind, taken = at, kind, None


def mean(xs):
    xs = [x for x in xs if x is not None]
    return sum(xs) / len(xs) if xs else float("nan")


kinds = {}
for p in points:
    kinds.setdefault((p["cycle"], p["label"]), []).append(p)
print("| Points | Count | Time per point (mean, range) | Windows' floor | Ratio | "
      "Floor at a meter reading | Ratio |")
print("|---|---:|---:|---:|---:|---:|---:|")
for (cycle, label), rows in kinds.items():
    took = [r["took"] for r in rows]
    m = mean(took)
    print(f"| as {cycle}, {label} | {len(rows)} | {m:.3f} s ({min(took):.3f}-{max(took):.3f}) "
          f"| {rows[0]['floor']:.2f} s | {m / rows[0]['floor']:.3f}x "
          f"| {rows[0]['rule']:.2f} s | {m / rows[0]['rule']:.3f}x |")
total = prev_taken - start
floor_total = sum(p["floor"] for p in points)
rule_total = sum(p["rule"] for p in points)
print(f"| **whole sequence** (start to last point) | {len(points)} | {total:.2f} s "
      f"| {floor_total:.1f} s | **{total / floor_total:.4f}x** | {rule_total:.1f} s "
      f"| **{total / rule_total:.4f}x** |")
if not timeline:
    sys.exit(0)
print()
print("Where a point's time went (means, seconds):")
print()
print("| Points | Set-up to the gain change's reply | 16 fresh samples | Until the change "
      "window was stable | Both stable to the reading that took the point |")
print("|---|---:|---:|---:|---:|")
for (cycle, label), rows in kinds.items():
    print(f"| as {cycle}, {label} | {mean(r['setup'] for r in rows):.3f} "
          f"| {mean(r['samples16'] for r in rows):.3f} | {mean(r['settle'] for r in rows):.3f} "
          f"| {mean(r['wait'] for r in rows):.3f} |")
if len(readings) > 1:
    span = readings[-1] - readings[0]
    print()
    print(f"Meter readings: {len(readings)}, one every {1000 * span / (len(readings) - 1):.2f} ms "
          f"on average (asked for every {1000 * interval:.0f} ms).")
