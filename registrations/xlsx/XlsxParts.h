// The small fixed parts of an .xlsx package: content types, relationships, the
// workbook with its sheet list, and the styles the cells refer to.
#pragma once

#include <string>
#include <vector>

namespace pyralo {

// Cell styles (indexes into cellXfs of XlsxStyles()).
enum TXlsxStyle : int {
    XlsxGeneral = 0,
    XlsxTwoDecimals = 1, // "0.00"
    XlsxDate = 2,        // "yyyy-mm-dd"
    XlsxDateTime = 3,    // "yyyy-mm-dd hh:mm:ss"
    XlsxCentred = 4,
};

std::string XlsxContentTypes(size_t sheetCount);
std::string XlsxPackageRelationships();
std::string XlsxWorkbook(const std::vector<std::string>& sheetNames);
std::string XlsxWorkbookRelationships(size_t sheetCount);
std::string XlsxStyles();
// "xl/worksheets/sheet1.xml" for the first sheet (Index 0).
std::string XlsxSheetPartName(size_t index);

} // namespace pyralo
