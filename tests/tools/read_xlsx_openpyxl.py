#!/usr/bin/python3
"""Reads an .xlsx file with openpyxl, independently of the writer, and prints the same
JSON as read_xlsx.py: per sheet its name, last row, merged ranges and cells, each cell
as [value, number format]. Dates come back as serial numbers.

  read_xlsx_openpyxl.py FILE [MAX_ROWS]
"""
import datetime
import json
import sys

import openpyxl
from openpyxl.utils.datetime import to_excel


def main():
    max_rows = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    # Not read-only: merged ranges are only known to a fully loaded sheet.
    book = openpyxl.load_workbook(sys.argv[1])
    out = []
    for sheet in book.worksheets:
        cells = {}
        last = sheet.max_row if sheet.max_row and any(
            c.value is not None for c in sheet[sheet.max_row]) else 0
        for row in sheet.iter_rows():
            for c in row:
                if c.value is None or (c.row > max_rows and c.row != last):
                    continue
                value = c.value
                if isinstance(value, (datetime.datetime, datetime.date)):
                    value = to_excel(value)
                elif isinstance(value, datetime.time):  # openpyxl's reading of 0 <= serial < 1
                    value = (value.hour * 3600 + value.minute * 60 + value.second
                             + value.microsecond / 1e6) / 86400
                elif isinstance(value, datetime.timedelta):
                    value = value.total_seconds() / 86400
                cells[c.coordinate] = [value, c.number_format]
        merged = [str(r) for r in sheet.merged_cells.ranges]
        out.append({"name": sheet.title, "rows": last, "merged": merged, "cells": cells})
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
