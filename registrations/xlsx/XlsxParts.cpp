/*
 * Builds the small XML parts of an .xlsx package as strings, mostly from literals plus the number
 * or names of the sheets. The parts refer to each other by part name, relationship id and style
 * index, and nothing checks these links at run time. A change to numbering or paths in one
 * function therefore has to be repeated in the functions that point to it.
 */
#include "XlsxParts.h"

#include "XlsxText.h"

namespace pyralo {

namespace {

constexpr const char* Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* MainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* RelationshipNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

} // namespace

// Sheet indexes count from 0 but part names from 1.
std::string XlsxSheetPartName(size_t index) {
    return "xl/worksheets/sheet" + std::to_string(index + 1) + ".xml";
}

std::string XlsxContentTypes(size_t sheetCount) {
    std::string x = Declaration;
    // The two defaults go by file extension; the overrides give the workbook, the styles and each
    // sheet their specific type instead of plain XML.
    x += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/styles.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    // Part names are absolute within the package here, hence the slash in front:
    // "/xl/worksheets/sheet1.xml".
    for (size_t i = 0; i < sheetCount; ++i)
        x += "<Override PartName=\"/" + XlsxSheetPartName(i) +
             "\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml."
             "worksheet+xml\"/>";
    x += "</Types>";
    return x;
}

std::string XlsxPackageRelationships() {
    std::string x = Declaration;
    // Ids are local to one relationships part, so this rId1 does not clash with the rId1 of the
    // first sheet.
    x += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"";
    x += RelationshipNamespace;
    x += "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    return x;
}

std::string XlsxWorkbook(const std::vector<std::string>& sheetNames) {
    std::string x = Declaration;
    x += "<workbook xmlns=\"";
    x += MainNamespace;
    x += "\" xmlns:r=\"";
    x += RelationshipNamespace;
    x += "\"><bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>";
    for (size_t i = 0; i < sheetNames.size(); ++i) {
        x += "<sheet name=\"";
        // Names are free text, unlike the literals around them, so they go through AppendXlsxText
        // instead of being appended raw.
        AppendXlsxText(x, sheetNames[i]);
        // The r:id is what ties a name to its sheet: it must equal the id that
        // XlsxWorkbookRelationships gives the same index. The second sheet has sheetId 2 and rId2
        // and so leads to worksheets/sheet2.xml.
        x += "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"rId" + std::to_string(i + 1) +
             "\"/>";
    }
    x += "</sheets></workbook>";
    return x;
}

std::string XlsxWorkbookRelationships(size_t sheetCount) {
    std::string x = Declaration;
    x += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    // Targets are relative to the workbook's folder, so they repeat XlsxSheetPartName without its
    // leading "xl/". Keep both spellings in step.
    for (size_t i = 0; i < sheetCount; ++i)
        x += "<Relationship Id=\"rId" + std::to_string(i + 1) + "\" Type=\"" +
             RelationshipNamespace + "/worksheet\" Target=\"worksheets/sheet" +
             std::to_string(i + 1) + ".xml\"/>";
    // The styles take the first id after the sheets, so they never collide with one: with two
    // sheets, rId1 and rId2 are sheets and rId3 is the styles.
    x += "<Relationship Id=\"rId" + std::to_string(sheetCount + 1) + "\" Type=\"" +
         RelationshipNamespace + "/styles\" Target=\"styles.xml\"/>";
    x += "</Relationships>";
    return x;
}

// Cells refer to the cellXfs entries by position, so their order has to match TXlsxStyle: XlsxDate
// is 2, the third xf, whose numFmtId 164 is "yyyy-mm-dd". Add new entries at the end and raise the
// count attribute with them. The fills "none" and "gray125" stay first because Excel reserves
// those two positions.
std::string XlsxStyles() {
    std::string x = Declaration;
    x += "<styleSheet xmlns=\"";
    x += MainNamespace;
    // Number format 2 is the built-in "0.00"; 164 and up are our own.
    x += "\"><numFmts count=\"2\">"
         "<numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/>"
         "<numFmt numFmtId=\"165\" formatCode=\"yyyy-mm-dd hh:mm:ss\"/></numFmts>"
         "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/>"
         "</font></fonts>"
         "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
         "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
         "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
         "</cellStyleXfs>"
         "<cellXfs count=\"5\">"
         "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
         "<xf numFmtId=\"2\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
         "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
         "<xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
         "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyAlignment=\"1\">"
         "<alignment horizontal=\"center\"/></xf>"
         "</cellXfs>"
         "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
         "</styleSheet>";
    return x;
}

} // namespace pyralo
