#!/usr/bin/python3
"""Reads a certificate .xlsx with openpyxl, independently of the program, and prints
as JSON every cell of "Sheet1" that has a value or a style of its own, as
{"A1": {"type": openpyxl data type, "value": ..., "format": number format,
"border": whether any border is set}}. Dates come back as "yyyy-mm-dd" texts,
formulas as their text (type "f").

  read_certificate_cells.py FILE
"""
import datetime
import json
import sys

import openpyxl


def main():
    sheet = openpyxl.load_workbook(sys.argv[1])["Sheet1"]
    cells = {}
    for row in sheet.iter_rows():
        for c in row:
            border = any(side is not None and side.style is not None
                         for side in (c.border.left, c.border.right, c.border.top, c.border.bottom))
            if c.value is None and not c.has_style:
                continue
            value = c.value
            if isinstance(value, (datetime.datetime, datetime.date)):
                value = value.strftime("%Y-%m-%d")
            cells[c.coordinate] = {"type": c.data_type, "value": value,
                                   "format": c.number_format, "border": border}
    json.dump(cells, sys.stdout)


if __name__ == "__main__":
    main()
