#!/usr/bin/python3
"""Certificate templates as a lab might make them, from ours, with zipfile alone.

  lab_template.py make SOURCE.xlsx TARGET.xlsx
      a formula in H13 and a calcChain part (with its relationship and content type),
      the sheet renamed to a part of another name and a "Cover" sheet before it.
  lab_template.py parts FILE.xlsx
      prints the part names, one a line, then the workbook relationships' types.
"""
import re
import sys
import zipfile


def make(source, target):
    with zipfile.ZipFile(source) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    sheet = parts.pop("xl/worksheets/sheet1.xml").decode()
    sheet, n = re.subn(r'(<c r="H13"[^>]*?)(?:/>|></c>)', r'\1><f>1+1</f><v>2</v></c>', sheet)
    assert n == 1, "H13 not found"
    parts["xl/worksheets/data.xml"] = sheet.encode()
    parts["xl/worksheets/cover.xml"] = (
        '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
        '<sheetData/></worksheet>').encode()
    parts["xl/calcChain.xml"] = (
        '<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
        '<c r="H13" i="2"/></calcChain>').encode()
    rels = parts["xl/_rels/workbook.xml.rels"].decode()
    rels = rels.replace("/xl/worksheets/sheet1.xml", "worksheets/data.xml")
    rels = rels.replace(
        "</Relationships>",
        '<Relationship Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain"'
        ' Target="calcChain.xml" Id="rId90"/>'
        '<Relationship Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet"'
        ' Target="worksheets/cover.xml" Id="rId91"/></Relationships>')
    parts["xl/_rels/workbook.xml.rels"] = rels.encode()
    wb = parts["xl/workbook.xml"].decode()
    wb = wb.replace('sheetId="1"', 'sheetId="2"')
    wb = wb.replace("<sheets>", '<sheets><sheet xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/'
                    'relationships" name="Cover" sheetId="1" r:id="rId91"/>')
    parts["xl/workbook.xml"] = wb.encode()
    types = parts["[Content_Types].xml"].decode()
    types = types.replace("/xl/worksheets/sheet1.xml", "/xl/worksheets/data.xml")
    types = types.replace(
        "</Types>",
        '<Override PartName="/xl/worksheets/cover.xml" ContentType="application/'
        'vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        '<Override PartName="/xl/calcChain.xml" ContentType="application/'
        'vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/></Types>')
    parts["[Content_Types].xml"] = types.encode()
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            z.writestr(name, data)


def list_parts(path):
    with zipfile.ZipFile(path) as z:
        for n in z.namelist():
            print(n)
        for t in re.findall(r'Type="([^"]+)"', z.read("xl/_rels/workbook.xml.rels").decode()):
            print("rel " + t.rsplit("/", 1)[-1])
        if "calcChain" in z.read("[Content_Types].xml").decode():
            print("content type calcChain")


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
    else:
        list_parts(sys.argv[2])
