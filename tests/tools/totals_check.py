#!/usr/bin/python3
"""Computes totals per hour, day or month from an exported registrations CSV, on its own,
and compares them with a totals CSV, period by period.

  totals_check.py REGISTRATIONS.csv TOTALS.csv PER CHANNEL=UNIT:TIMEBASE ...

PER is hour, day or month. Each CHANNEL=UNIT:TIMEBASE names a channel as the CSV's
headings do ("Analog sensor"), the integral unit and the time base in seconds its header
gave; the pulse input is "Pulse input=pulses:0" (its counts are summed). The step
averages come from the registrations CSV (a row carries the time its step ended); every
step is split over the periods it touches in proportion to its seconds, in exact
fractions. Prints JSON: {"periods": N, "mismatches": [...]}; a period missing on either
side is a mismatch too.
"""
import csv
import datetime
import json
import sys
from fractions import Fraction


def period_start(per, t):
    if per == "hour":
        return t.replace(minute=0, second=0)
    if per == "day":
        return t.replace(hour=0, minute=0, second=0)
    return t.replace(day=1, hour=0, minute=0, second=0)


def period_end(per, start):
    if per == "hour":
        return start + datetime.timedelta(hours=1)
    if per == "day":
        return start + datetime.timedelta(days=1)
    return start.replace(year=start.year + 1, month=1) if start.month == 12 else start.replace(month=start.month + 1)


def label(per, start):
    if per == "hour":
        return start.strftime("%Y-%m-%d %H:00")
    if per == "day":
        return start.strftime("%Y-%m-%d")
    return start.strftime("%Y-%m")


def parse_time(text):
    text = text.strip()
    return datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S" if " " in text else "%Y-%m-%d")


def registrations(path):
    """Yields (interval, [(column title, [(step end, average)])]) per registration block."""
    with open(path, newline="", encoding="cp1252") as f:
        rows = list(csv.reader(f))
    i = 0
    while i < len(rows):
        row = rows[i]
        if not row or not row[0].startswith("Interval (s)"):
            i += 1
            continue
        interval = int(row[1])
        while not rows[i] or rows[i][0] != "Time":
            i += 1
        headings = [h.strip() for h in rows[i]]
        columns = {}
        for c, h in enumerate(headings):
            if h.endswith(" Average"):
                columns[h[: -len(" Average")]] = c
            elif h == "Pulse input":
                columns[h] = c
        i += 1
        steps = {title: [] for title in columns}
        while i < len(rows) and rows[i]:
            end = parse_time(rows[i][0])
            for title, c in columns.items():
                steps[title].append((end, Fraction(rows[i][c])))
            i += 1
        yield interval, steps


def compute(path, per, channels):
    sums = {}  # (period start, title) -> [total, covered seconds]
    for interval, steps in registrations(path):
        for title, values in steps.items():
            if title not in channels:
                continue
            unit, timebase = channels[title]
            for end, average in values:
                a = end - datetime.timedelta(seconds=interval)
                while a < end:
                    start = period_start(per, a)
                    b = min(period_end(per, start), end)
                    seconds = int((b - a).total_seconds())
                    if timebase == 0:  # a pulse count, shared out by seconds
                        part = average * seconds / interval
                    else:
                        part = average * seconds / timebase
                    cell = sums.setdefault((start, title), [Fraction(0), 0])
                    cell[0] += part
                    cell[1] += seconds
                    a = b
    return sums


def written_tolerance(value):
    # Two decimals after rounding to eight significant digits.
    magnitude = abs(value)
    digits = len(str(int(magnitude))) if magnitude >= 1 else 1
    return max(Fraction(1, 200), Fraction(10) ** (digits - 8) / 2) + Fraction(1, 10**9)


def main(argv):
    if len(argv) < 5:
        sys.stderr.write(__doc__)
        return 2
    regs, totals_path, per = argv[1], argv[2], argv[3]
    channels = {}
    for channel in argv[4:]:
        title, rest = channel.split("=", 1)
        unit, timebase = rest.rsplit(":", 1)
        channels[title] = (unit, int(timebase))
    expected = compute(regs, per, channels)

    with open(totals_path, newline="", encoding="cp1252") as f:
        rows = list(csv.reader(f))
    if rows[0] != ["Totals per " + per]:
        return print(json.dumps({"periods": 0, "mismatches": ["title " + repr(rows[0])]})) or 0
    headings = rows[1]
    mismatches = []
    written = {}
    for row in rows[2:]:
        if not row:
            break
        written[row[0]] = row
    starts = sorted({start for start, _ in expected})
    labels = {label(per, s): s for s in starts}
    for name in sorted(set(written) - set(labels)):
        mismatches.append("period %s written but has no data here" % name)
    for name, start in labels.items():
        if name not in written:
            mismatches.append("period %s missing" % name)
            continue
        row = written[name]
        length = (period_end(per, start) - start).total_seconds()
        for title, (unit, _) in channels.items():
            heading = "%s (%s)" % (title, unit)
            if heading not in headings:
                mismatches.append("no column " + heading)
                continue
            c = headings.index(heading)
            if headings[c + 1] != heading + " share (%)":
                mismatches.append("no share column after " + heading)
                continue
            total, covered = expected.get((start, title), [Fraction(0), 0])
            if covered == 0:
                if row[c] != "":
                    mismatches.append("%s %s: a total %s without data" % (name, title, row[c]))
            elif row[c] == "" or abs(Fraction(row[c]) - total) > written_tolerance(total):
                mismatches.append("%s %s: total %s, expected %s" % (name, title, row[c], float(total)))
            share = Fraction(covered) * 100 / Fraction(int(length))
            if abs(Fraction(row[c + 1]) - share) > written_tolerance(share):
                mismatches.append("%s %s: share %s, expected %s" % (name, title, row[c + 1], float(share)))
    print(json.dumps({"periods": len(labels), "mismatches": mismatches}))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
