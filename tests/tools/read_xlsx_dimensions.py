#!/usr/bin/python3
"""Prints, per sheet, the size that openpyxl's read-only mode reports: it takes it from
the sheet's <dimension> element without reading the rows (None where there is none).

  read_xlsx_dimensions.py FILE   ->   [[name, max_row, max_column], ...]
"""
import json
import sys

import openpyxl


def main():
    book = openpyxl.load_workbook(sys.argv[1], read_only=True)
    json.dump([[s.title, s.max_row, s.max_column] for s in book.worksheets], sys.stdout)


if __name__ == "__main__":
    main()
