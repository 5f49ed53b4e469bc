#!/usr/bin/python3
"""Reads an .xlsx file with the standard library alone (zip + XML), independently of
the writer, and prints JSON: per sheet its name, merged ranges and cells, each cell as
[value, number format]. Dates stay serial numbers.

  read_xlsx.py FILE [MAX_ROWS]   cells of the first MAX_ROWS rows and of the last row

It also checks every member's CRC and fails on a bad one.
"""
import json
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
      "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
      "p": "http://schemas.openxmlformats.org/package/2006/relationships"}
BUILTIN_FORMATS = {0: "General", 2: "0.00", 14: "m/d/yyyy"}


def row_of(ref):
    return int(re.sub(r"[A-Z]+", "", ref))


def column_number(ref):
    n = 0
    for ch in re.sub(r"[0-9]+", "", ref):
        n = n * 26 + ord(ch) - ord("A") + 1
    return n


def column_name(n):
    name = ""
    while n > 0:
        n, rest = divmod(n - 1, 26)
        name = chr(ord("A") + rest) + name
    return name


def main():
    path = sys.argv[1]
    max_rows = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    z = zipfile.ZipFile(path)
    bad = z.testzip()
    if bad is not None:
        sys.exit("bad checksum in " + bad)
    shared = []
    if "xl/sharedStrings.xml" in z.namelist():
        for si in ET.fromstring(z.read("xl/sharedStrings.xml")).findall("m:si", NS):
            shared.append("".join(t.text or "" for t in si.iter("{%s}t" % NS["m"])))
    styles = ET.fromstring(z.read("xl/styles.xml"))
    codes = dict(BUILTIN_FORMATS)
    for nf in styles.findall("m:numFmts/m:numFmt", NS):
        codes[int(nf.get("numFmtId"))] = nf.get("formatCode")
    xf_formats = [codes.get(int(xf.get("numFmtId", "0")), "?")
                  for xf in styles.findall("m:cellXfs/m:xf", NS)]
    rels = {r.get("Id"): r.get("Target")
            for r in ET.fromstring(z.read("xl/_rels/workbook.xml.rels")).findall("p:Relationship", NS)}
    out = []
    for sheet in ET.fromstring(z.read("xl/workbook.xml")).findall("m:sheets/m:sheet", NS):
        target = rels[sheet.get("{%s}id" % NS["r"])]
        root = ET.fromstring(z.read("xl/" + target.lstrip("/").replace("xl/", "", 1)))
        rows = root.findall("m:sheetData/m:row", NS)
        last = int(rows[-1].get("r")) if rows else 0
        cells = {}
        for row in rows:
            r = int(row.get("r"))
            if r > max_rows and r != last:
                continue
            col = 0
            for c in row.findall("m:c", NS):
                # A cell without a reference follows the one before it.
                ref = c.get("r")
                col = column_number(ref) if ref else col + 1
                ref = column_name(col) + str(r)
                t = c.get("t")
                fmt = xf_formats[int(c.get("s", "0"))]
                if t == "inlineStr":
                    value = "".join(x.text or "" for x in c.iter("{%s}t" % NS["m"]))
                elif t == "s":
                    value = shared[int(c.find("m:v", NS).text)]
                else:
                    v = c.find("m:v", NS)
                    if v is None:
                        continue
                    value = float(v.text)
                cells[ref] = [value, fmt]
        merged = [m.get("ref") for m in root.findall("m:mergeCells/m:mergeCell", NS)]
        out.append({"name": sheet.get("name"), "rows": last, "merged": merged, "cells": cells})
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
