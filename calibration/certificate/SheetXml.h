// The parts of an .xlsx the certificate touches, as pure functions over the
// parts' bytes (no zip here): finding a sheet's part by its name, writing
// values into cells, clearing a range. Templates come from outside (a lab may
// supply its own), so every malformed input ends in ECertificateError.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace pyralo {

struct TCellAddress {
    int Column = 0; // 1 = A
    int Row = 0;    // 1-based
};
// "H13" -> {8, 13}; nothing for anything else ("$H$13", "13", "H0", "XFE1").
std::optional<TCellAddress> parseCellAddress(const QString& ref);

struct TSheetCell {
    TCellAddress At;
    std::variant<double, QString> Value;
};

struct TCellRange {
    TCellAddress TopLeft, BottomRight;
};

// The zip path of the worksheet called sheetName ("xl/worksheets/sheet1.xml"),
// from the workbook part and its relationships part.
QString sheetPartPath(const QByteArray& workbookXml, const QByteArray& workbookRelsXml,
                      const QString& sheetName);

// The sheet with the cells written (numbers as <v>, texts as inline strings,
// any formula of the cell dropped, its style index kept; missing rows and
// cells made in order) and then, if given, every cell in clear removed
// together with merges lying inside it.
QByteArray writeSheetCells(const QByteArray& sheetXml, const std::vector<TSheetCell>& cells,
                           const std::optional<TCellRange>& clear);

// workbook.xml asking the reader to recalculate on opening (a lab's template
// may hold formulas over our cells).
QByteArray askFullRecalculation(const QByteArray& workbookXml);

// A workbook's list of its formula cells (xl/calcChain.xml) names cells whose
// formulas we may have replaced; Excel then offers to "repair" the file. It
// is dropped, and with it its relationship and its content type: readers
// rebuild it. These give the relationships and content-type parts without it.
QByteArray withoutCalcChainRelationship(const QByteArray& workbookRelsXml);
QByteArray withoutCalcChainContentType(const QByteArray& contentTypesXml);

} // namespace pyralo
