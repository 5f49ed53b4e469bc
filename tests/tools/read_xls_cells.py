#!/usr/bin/python3
"""Reads an .xls file with xlrd, independently of the writer, and prints JSON: per sheet
its name, row count, merged ranges (as "r1:c1:r2:c2", 0-based, inclusive) and the cells
of the first MAX_ROWS rows and of the last row as {"ROW:COL": value}.

  read_xls_cells.py FILE [MAX_ROWS]
"""
import json
import sys

import xlrd


def main():
    book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
    max_rows = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    out = []
    for sheet in book.sheets():
        cells = {}
        for r in range(sheet.nrows):
            if r >= max_rows and r != sheet.nrows - 1:
                continue
            for c in range(sheet.ncols):
                cell = sheet.cell(r, c)
                if cell.ctype not in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    cells["%d:%d" % (r, c)] = cell.value
        merged = ["%d:%d:%d:%d" % (a, c, b - 1, d - 1) for a, b, c, d in sheet.merged_cells]
        out.append({"name": sheet.name, "rows": sheet.nrows, "merged": merged, "cells": cells})
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
