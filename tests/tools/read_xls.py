#!/usr/bin/python3
"""Reads an .xls file with xlrd, independently of our writer, and prints it as JSON.

  read_xls.py FILE            every sheet with cells, formats, merged ranges, column widths
  read_xls.py --summary FILE  per sheet only counts and a position-weighted checksum of the
                              numbers (for sheets too large to print)
  read_xls.py --stream FILE   only the compound file: size and SHA-256 of its Workbook stream
  read_xls.py --records FILE  per sheet the cell records as stored: [name, row, first column,
                              last column, data size], and the largest record's data size

Numbers and dates also carry "bits": the hex of their IEEE double, so a caller can compare
exactly, -0.0 and subnormals included, whatever its JSON parser makes of the text.
"""
import hashlib
import json
import struct
import sys

import xlrd
import xlrd.compdoc

TYPE_NAMES = {
    xlrd.XL_CELL_EMPTY: "empty",
    xlrd.XL_CELL_TEXT: "text",
    xlrd.XL_CELL_NUMBER: "number",
    xlrd.XL_CELL_DATE: "date",
    xlrd.XL_CELL_BOOLEAN: "boolean",
    xlrd.XL_CELL_ERROR: "error",
    xlrd.XL_CELL_BLANK: "blank",
}


def checksum_weight(row, col):
    return (row * 256 + col) % 97 + 1


def describe_cell(book, sheet, row, col):
    cell = sheet.cell(row, col)
    xf = book.xf_list[cell.xf_index]
    font = book.font_list[xf.font_index]
    out = {
        "r": row,
        "c": col,
        "type": TYPE_NAMES[cell.ctype],
        "value": cell.value,
        "format": book.format_map[xf.format_key].format_str,
        "bold": font.weight >= 700,
        "centred": xf.alignment.hor_align == 2,
    }
    if cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
        out["bits"] = "%016x" % struct.unpack("<Q", struct.pack("<d", cell.value))[0]
    if cell.ctype == xlrd.XL_CELL_DATE:
        out["date"] = list(xlrd.xldate_as_tuple(cell.value, book.datemode))
    return out


def full(path):
    book = xlrd.open_workbook(path, formatting_info=True)
    sheets = []
    for sheet in book.sheets():
        cells = [describe_cell(book, sheet, r, c)
                 for r in range(sheet.nrows) for c in range(sheet.ncols)
                 if sheet.cell_type(r, c) != xlrd.XL_CELL_EMPTY]
        sheets.append({
            "name": sheet.name,
            "nrows": sheet.nrows,
            "ncols": sheet.ncols,
            "merged": [list(m) for m in sheet.merged_cells],
            "col_widths": {str(c): info.width for c, info in sheet.colinfo_map.items()},
            "cells": cells,
        })
    return {"sheets": sheets}


def summary(path):
    book = xlrd.open_workbook(path, on_demand=True)
    sheets = []
    for index in range(book.nsheets):
        sheet = book.sheet_by_index(index)
        counts = {"text": 0, "number": 0, "date": 0}
        checksum = 0
        for r in range(sheet.nrows):
            types = sheet.row_types(r)
            values = sheet.row_values(r)
            for c, (ctype, value) in enumerate(zip(types, values)):
                name = TYPE_NAMES[ctype]
                if name in counts:
                    counts[name] += 1
                if ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                    checksum += round(value * 1024) * checksum_weight(r, c)
        sheets.append({"name": sheet.name, "nrows": sheet.nrows, "ncols": sheet.ncols,
                       "counts": counts, "checksum": checksum})
        book.unload_sheet(index)
    return {"sheets": sheets}


def stream(path):
    with open(path, "rb") as f:
        data = f.read()
    doc = xlrd.compdoc.CompDoc(data, logfile=sys.stderr)
    workbook = doc.get_named_stream("Workbook")
    return {"size": len(workbook), "sha256": hashlib.sha256(workbook).hexdigest()}


CELL_RECORDS = {0x0203: "NUMBER", 0x027E: "RK", 0x00BD: "MULRK", 0x00FD: "LABELSST",
                0x0201: "BLANK", 0x00BE: "MULBLANK", 0x0204: "LABEL", 0x0006: "FORMULA",
                0x0205: "BOOLERR"}


def records(path):
    """Walks the Workbook stream's records without xlrd's cell decoding, to show how the
    cells are stored; xlrd only supplies the compound file."""
    with open(path, "rb") as f:
        data = f.read()
    stream = xlrd.compdoc.CompDoc(data, logfile=sys.stderr).get_named_stream("Workbook")
    sheets = []
    current = None
    pos = 0
    while pos + 4 <= len(stream):
        rtype, size = struct.unpack_from("<HH", stream, pos)
        body = stream[pos + 4:pos + 4 + size]
        pos += 4 + size
        if rtype == 0x0809:
            if struct.unpack_from("<H", body, 2)[0] == 0x0010:
                current = {"records": [], "max_size": 0}
                sheets.append(current)
            continue
        if current is None:
            continue
        current["max_size"] = max(current["max_size"], size)
        if rtype == 0x000A:
            current = None
        elif rtype in CELL_RECORDS:
            row, col = struct.unpack_from("<HH", body, 0)
            last = struct.unpack_from("<H", body, size - 2)[0] if rtype == 0x00BD else col
            current["records"].append([CELL_RECORDS[rtype], row, col, last, size])
    return {"sheets": sheets}


def main(argv):
    modes = {"--summary": summary, "--stream": stream, "--records": records}
    if len(argv) == 3 and argv[1] in modes:
        result = modes[argv[1]](argv[2])
    elif len(argv) == 2:
        result = full(argv[1])
    else:
        sys.stderr.write(__doc__)
        return 2
    json.dump(result, sys.stdout, ensure_ascii=False)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
