#!/usr/bin/python3
"""Writes a saved download in the first layout of the format (version 1, before
the clocks were kept), from the layout alone and without the program's code, so
the program's reading of old files is checked against an independent writer.

    make_version1_download.py OUT.pyralo

Layout (little-endian): "PYRALODL", u16 version 1, u16 flags; payload: serial and
calibration date (u32 length + UTF-8 each), i64 download time in ms since 1970
UTC, u32 registration count, per registration its 644 header bytes, a u32 record
count and the 12-byte records; trailer: u64 payload length, u32 CRC-32 (zlib's).
"""
import struct
import sys
import zlib


def text(s):
    b = s.encode("utf-8")
    return struct.pack("<I", len(b)) + b


def header(sec, minute, hour, dow, day, mon, year, interval, mask):
    # TClockDateTime, Interval, SensorMask; the sensor, unit and compare blocks zero.
    h = struct.pack("<BBBBBBHHH", sec, minute, hour, dow, day, mon, year, interval, mask)
    return h + bytes(644 - len(h))


def record(lo, hi, avg):
    return struct.pack("<iii", lo, hi, avg)


registrations = [
    # 2024-05-20 06:00:00 (a Monday), 60 s, smart sensor 1 and the analog sensor: two steps.
    (header(0, 0, 6, 1, 20, 5, 2024, 60, 0x41),
     [record(100, 300, 200), record(-50, 50, 0), record(1000, 3000, 2000), record(7, 9, 8)]),
    # 2024-05-21 00:00:00, 600 s, the temperature sensor: one step.
    (header(0, 0, 0, 2, 21, 5, 2024, 600, 0x20), [record(2150, 2250, 2200)]),
]

payload = text("PY-0012345") + text("2023-09-18")
payload += struct.pack("<q", 1797417000000)  # 2026-12-16T10:30:00Z
payload += struct.pack("<I", len(registrations))
for head, records in registrations:
    payload += head + struct.pack("<I", len(records)) + b"".join(records)

data = b"PYRALODL" + struct.pack("<HH", 1, 0) + payload
data += struct.pack("<QI", len(payload), zlib.crc32(payload) & 0xFFFFFFFF)
with open(sys.argv[1], "wb") as f:
    f.write(data)
