#!/usr/bin/python3
"""Builds ZU16CalibrationCertificateTemplate.xlsx, the calibration certificate the
program fills in. Run it again after changing the layout and commit the .xlsx:

    python3 make_certificate_template.py [OUT.xlsx]

The program writes only the value cells named below and keeps their styles, so
titles, units, borders and the print set-up live here. A lab may replace the
.xlsx with its own as long as the value cells stay where they are:

    D2 certificate name   D8 device   D11 serial   D14 date   D17 temperature
    D19 humidity   D30 operator   H6 meter serial   K6 meter calibration document
    H13:K19 / H25:K31  as received, zero / full scale (G8:L31 is cleared for a new unit)
    H44:K50 / H56:K62  after adjustment, zero / full scale
    columns: H meter uV, I instrument uV, J |error| uV, K error % (full scale only)

No formulas: a spreadsheet that does not recalculate on opening would show stale
numbers, so every number is written by the program.
"""
import sys

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
from openpyxl.worksheet.page import PageMargins

GAINS = ["1x", "2x", "4x", "8x", "16x", "32x", "64x"]
thin = Side(style="thin", color="808080")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
under = Border(bottom=thin)
head_fill = PatternFill("solid", fgColor="DDE4EE")
bold = Font(bold=True)
title_font = Font(bold=True, size=16)
section_font = Font(bold=True, size=12)
small = Font(size=8, italic=True)


def build(path):
    wb = Workbook()
    ws = wb.active
    ws.title = "Sheet1"

    widths = {"A": 2, "B": 22, "C": 2, "D": 26, "E": 2, "F": 2,
              "G": 7, "H": 15, "I": 15, "J": 12, "K": 12, "L": 2}
    for col, w in widths.items():
        ws.column_dimensions[col].width = w

    ws["B1"] = "CALIBRATION CERTIFICATE"
    ws["B1"].font = title_font
    ws["B2"] = "Certificate"
    ws["B2"].font = bold
    ws["D2"].font = Font(bold=True, size=12)
    ws["D2"].border = under

    ws["G5"] = "Reference multimeter"
    ws["G5"].font = section_font
    ws["G6"] = "Serial"
    ws["J6"] = "Cal. doc."
    for ref in ("H6", "K6"):
        ws[ref].border = under
        ws[ref].alignment = Alignment(horizontal="left")

    ws["B5"] = "Instrument"
    ws["B5"].font = section_font
    labels = {8: "Device", 11: "Serial number", 14: "Date of calibration",
              17: "Ambient temperature", 19: "Relative humidity", 30: "Calibrated by"}
    for row, text in labels.items():
        ws.cell(row=row, column=2, value=text).font = bold
        cell = ws.cell(row=row, column=4)
        cell.border = under
        cell.alignment = Alignment(horizontal="left")
    ws["D14"].number_format = "yyyy-mm-dd"
    ws["B33"] = "Signature"
    ws["B33"].font = bold
    ws["D35"].border = under

    def block(top, caption, full_scale):
        """A caption row, a heading row and seven gain rows starting at top + 2."""
        ws.cell(row=top, column=7, value=caption).font = bold
        heads = ["Gain", "Reference (\u00b5V)", "Instrument (\u00b5V)", "Error (\u00b5V)"]
        if full_scale:
            heads.append("Error (%)")
        for i, text in enumerate(heads):
            c = ws.cell(row=top + 1, column=7 + i, value=text)
            c.font = bold
            c.fill = head_fill
            c.border = box
            c.alignment = Alignment(horizontal="center", wrap_text=True)
        for i, gain in enumerate(GAINS):
            row = top + 2 + i
            g = ws.cell(row=row, column=7, value=gain)
            g.border = box
            g.alignment = Alignment(horizontal="center")
            formats = [(8, "0.0"), (9, "0.0"), (10, "0.0")] + ([(11, "0.000")] if full_scale else [])
            for col, fmt in formats:
                c = ws.cell(row=row, column=col)
                c.border = box
                c.number_format = fmt

    ws["G8"] = "AS RECEIVED"
    ws["G8"].font = section_font
    block(11, "Offset (zero scale)", False)
    block(23, "Full scale", True)
    ws["G40"] = "AFTER ADJUSTMENT"
    ws["G40"].font = section_font
    block(42, "Offset (zero scale)", False)
    block(54, "Full scale", True)

    ws["B64"] = ("Voltages in microvolts. Reference: the multimeter named above; "
                 "instrument: its filtered reading at each gain.")
    ws["B64"].font = small

    ws.print_area = "A1:L64"
    ws.page_setup.paperSize = ws.PAPERSIZE_A4
    ws.page_setup.orientation = ws.ORIENTATION_PORTRAIT
    ws.page_setup.fitToWidth = 1
    ws.page_setup.fitToHeight = 1
    ws.sheet_properties.pageSetUpPr.fitToPage = True
    ws.page_margins = PageMargins(left=0.5, right=0.5, top=0.6, bottom=0.6)
    ws.print_options.horizontalCentered = True
    wb.save(path)


if __name__ == "__main__":
    build(sys.argv[1] if len(sys.argv) > 1 else "ZU16CalibrationCertificateTemplate.xlsx")
