#!/usr/bin/python3
"""Peer for the .xlsx export benchmark: python3-xlsxwriter writes the cells that our
.xlsx export writes, as dumped by `export_year dump-cells-xlsx PREFIX` (same sheets,
cells, number formats, merged titles and column widths).

  xlsxwriter_peer.py PREFIX OUT.xlsx     load PREFIX.json/.bin, write OUT.xlsx
  xlsxwriter_peer.py PREFIX --load-only  load the input only, to time that part alone

It uses xlsxwriter's constant-memory mode (rows written in order and flushed), its
own way to keep long sheets out of memory.
"""
import sys
import time

import xlsxwriter

from xlwt_peer import load


def write(sheets, values, out):
    book = xlsxwriter.Workbook(out, {"constant_memory": True})
    two_decimals = book.add_format({"num_format": "0.00"})
    date = book.add_format({"num_format": "yyyy-mm-dd"})
    date_time = book.add_format({"num_format": "yyyy-mm-dd hh:mm:ss"})
    centred = book.add_format({"align": "center"})
    style_of = {"label": None, "number": two_decimals, "date": date, "datetime": date_time}

    for s in sheets:
        ws = book.add_worksheet(s["name"])
        for col, width in s["widths"]:
            ws.set_column(col, col, width)
        pending = sorted(
            [(row, col, 0, kind, value) for row, col, kind, value in s["cells"]]
            + [(row, first, 1, last, text) for row, first, last, text in s["merged"]])
        data = s["data"]
        first_data_row = data["first_row"] if data["rows"] else 1 << 30

        def put(items):
            for row, col, merged, kind, value in items:
                if merged:
                    ws.merge_range(row, col, row, kind, value, centred)
                elif kind == "label":
                    if value != "":
                        ws.write_string(row, col, value)
                else:
                    ws.write_number(row, col, value, style_of[kind])

        put(p for p in pending if p[0] < first_data_row)
        cols = data["cols"]
        i = data["offset"] // 8
        for r in range(data["first_row"], data["first_row"] + data["rows"]):
            ws.write_number(r, 0, values[i], date_time)
            for c in range(1, cols):
                ws.write_number(r, c, values[i + c], two_decimals)
            i += cols
        put(p for p in pending if p[0] >= first_data_row)
    book.close()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    t0 = time.perf_counter()
    sheets, values = load(sys.argv[1])
    t1 = time.perf_counter()
    print("load: %.3f s" % (t1 - t0), file=sys.stderr)
    if sys.argv[2] == "--load-only":
        return
    write(sheets, values, sys.argv[2])
    print("write: %.3f s" % (time.perf_counter() - t1), file=sys.stderr)


if __name__ == "__main__":
    main()
