#!/usr/bin/python3
"""Peer for the .xls export benchmark: python3-xlwt writes the cells that our .xls
export writes, as dumped by `export_year dump-cells PREFIX` (same sheets and sheet
split, same cells, same number formats, same merged titles and column widths).

  xlwt_peer.py PREFIX OUT.xls     load PREFIX.json/.bin, write OUT.xls
  xlwt_peer.py PREFIX --load-only load the input only, to time that part on its own

Load and write times go to standard error, so a run shows how much of it is input.
Rows go to xlwt's row store in order and are flushed every FLUSH_ROWS rows
(Worksheet.flush_row_data), xlwt's own way to keep long sheets out of memory.
"""
import array
import json
import sys
import time

import xlwt

FLUSH_ROWS = 4096


def load(prefix):
    with open(prefix + ".json", encoding="utf-8") as f:
        sheets = json.load(f)["sheets"]
    with open(prefix + ".bin", "rb") as f:
        values = array.array("d")
        values.frombytes(f.read())
    if sys.byteorder != "little":
        values.byteswap()
    return sheets, values


def write(sheets, values, out):
    two_decimals = xlwt.easyxf(num_format_str="0.00")
    date = xlwt.easyxf(num_format_str="yyyy-mm-dd")
    date_time = xlwt.easyxf(num_format_str="yyyy-mm-dd hh:mm:ss")
    centred = xlwt.easyxf("align: horiz center")
    general = xlwt.Style.default_style
    style_of = {"label": general, "number": two_decimals, "date": date, "datetime": date_time}

    book = xlwt.Workbook(encoding="utf-8")
    for s in sheets:
        ws = book.add_sheet(s["name"])
        for col, width in s["widths"]:
            ws.col(col).width = int(round(width * 256))
        pending = sorted(
            [(row, col, 0, kind, value) for row, col, kind, value in s["cells"]]
            + [(row, first, 1, last, text) for row, first, last, text in s["merged"]])
        data = s["data"]
        first_data_row = data["first_row"] if data["rows"] else 1 << 30
        head = [p for p in pending if p[0] < first_data_row]
        tail = [p for p in pending if p[0] >= first_data_row]
        for row, col, merged, kind, value in head:
            if merged:
                ws.write_merge(row, row, col, kind, value, centred)
            else:
                ws.write(row, col, value, style_of[kind])
        cols = data["cols"]
        i = data["offset"] // 8
        for r in range(data["first_row"], data["first_row"] + data["rows"]):
            row = ws.row(r)
            row.write(0, values[i], date_time)
            for c in range(1, cols):
                row.write(c, values[i + c], two_decimals)
            i += cols
            if (r + 1) % FLUSH_ROWS == 0:
                ws.flush_row_data()
        for row, col, merged, kind, value in tail:
            if merged:
                ws.write_merge(row, row, col, kind, value, centred)
            else:
                ws.write(row, col, value, style_of[kind])
    book.save(out)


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
