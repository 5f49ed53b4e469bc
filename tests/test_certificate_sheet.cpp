// The sheet XML edits of the certificate, on small hand-written parts: where
// cells and rows are made, what of an existing cell stays, what a cleared
// range leaves, and how damaged parts are refused.
#include "CertificateError.h"
#include "SheetXml.h"

#include <gtest/gtest.h>

using namespace pyralo;

namespace {

// Starts with a blank so that it can follow a tag name directly.
const QByteArray Ns = R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";

// Wraps rows in a minimal worksheet; after holds what follows the cell data, such as merges.
// Results are compared as text, so expected parts must be spelled just as the writer spells them.
QByteArray sheet(const QByteArray& inner, const QByteArray& after = {}) {
    return "<worksheet" + Ns + "><sheetData>" + inner + "</sheetData>" + after + "</worksheet>";
}

// The address must be a valid one, as the optional is read without a check. A double asks for a
// number cell, a QString for a text cell.
TSheetCell at(const char* ref, std::variant<double, QString> v) {
    return {*parseCellAddress(QString::fromLatin1(ref)), std::move(v)};
}

struct SheetCase {
    const char* Name;
    QByteArray Input;
    std::vector<TSheetCell> Cells;
    std::optional<TCellRange> Clear;
    QByteArray Expected;
};

// Both corners belong to the range: first the upper left, then the lower right.
TCellRange range(const char* a, const char* b) {
    return {*parseCellAddress(QString::fromLatin1(a)), *parseCellAddress(QString::fromLatin1(b))};
}

} // namespace

TEST(CertificateSheet, CellsAreWrittenInPlaceWithTheirStyle) {
    // Cells may be given out of order: D2, B2 and A1 come out as row 1, then B2 before D2. In the
    // clearing case H13 is both given and inside G8:L31: the clearing wins and row 13 stays behind
    // empty, while H44 outside is written. The merge G8:H8 lies wholly inside and goes; F7:G8
    // reaches outside and stays, so the count falls from 2 to 1. A merge list that becomes empty
    // is removed as a whole, because the format wants at least one entry in it.
    const std::vector<SheetCase> cases = {
        {"rows and cells made in order; text escaped, numbers plain",
         sheet(""),
         {at("D2", QStringLiteral("a<b & c")), at("B2", 1.5), at("A1", -1200000.0)},
         std::nullopt,
         sheet(
             R"(<row r="1"><c r="A1"><v>-1200000</v></c></row>)"
             R"(<row r="2"><c r="B2"><v>1.5</v></c>)"
             R"(<c r="D2" t="inlineStr"><is><t xml:space="preserve">a&lt;b &amp; c</t></is></c></row>)")},
        {"a styled cell loses its formula, type and old value, keeps its style",
         sheet(R"(<row r="13" spans="7:11"><c r="H13" s="5" t="str"><f>1+1</f><v>2</v></c></row>)"),
         {at("H13", 12345678.9)},
         std::nullopt,
         sheet(R"(<row r="13"><c r="H13" s="5"><v>12345678.9</v></c></row>)")},
        {"a shared-string cell becomes an inline string; between existing rows and cells",
         sheet(R"(<row r="1"><c r="A1" s="1" t="s"><v>0</v></c></row>)"
               R"(<row r="5"><c r="A5"/><c r="D5" s="2"/></row>)"),
         {at("A1", QStringLiteral("x")), at("B5", 7.0), at("C3", 0.1)},
         std::nullopt,
         sheet(
             R"(<row r="1"><c r="A1" s="1" t="inlineStr"><is><t xml:space="preserve">x</t></is></c></row>)"
             R"(<row r="3"><c r="C3"><v>0.1</v></c></row>)"
             R"(<row r="5"><c r="A5"/><c r="B5"><v>7</v></c><c r="D5" s="2"/></row>)")},
        {"control characters become blanks; an empty text or no number leaves the cell empty",
         sheet(R"(<row r="1"><c r="A1" s="3"><v>9</v></c><c r="B1" s="4"><v>9</v></c></row>)"),
         {at("A1", QStringLiteral("a\x01"
                                  "b")),
          at("B1", QString()), at("C1", std::nan(""))},
         std::nullopt,
         sheet(
             R"(<row r="1"><c r="A1" s="3" t="inlineStr"><is><t xml:space="preserve">a b</t></is></c>)"
             R"(<c r="B1" s="4"/><c r="C1"/></row>)")},
        {"clearing removes cells and styles inside only, and merges lying inside",
         sheet(
             R"(<row r="7"><c r="F7" s="1"/><c r="G7" s="1"/></row>)"
             R"(<row r="8"><c r="F8" s="1"/><c r="G8" s="1" t="inlineStr"><is><t>T</t></is></c>)"
             R"(<c r="L8" s="2"><v>1</v></c><c r="M8" s="2"/></row>)"
             R"(<row r="31"><c r="L31" s="2"/></row><row r="32"><c r="G32" s="2"/></row>)",
             R"(<mergeCells count="2"><mergeCell ref="G8:H8"/><mergeCell ref="F7:G8"/></mergeCells>)"),
         {at("H13", 1.0), at("H44", 2.0)},
         range("G8", "L31"),
         sheet(R"(<row r="7"><c r="F7" s="1"/><c r="G7" s="1"/></row>)"
               R"(<row r="8"><c r="F8" s="1"/><c r="M8" s="2"/></row>)"
               R"(<row r="13"/><row r="31"/><row r="32"><c r="G32" s="2"/></row>)"
               R"(<row r="44"><c r="H44"><v>2</v></c></row>)",
               R"(<mergeCells count="1"><mergeCell ref="F7:G8"/></mergeCells>)")},
        {"the last merge inside goes with its list",
         sheet("",
               R"(<mergeCells count="1"><mergeCell ref="H10:I10"/></mergeCells><pageMargins/>)"),
         {},
         range("G8", "L31"),
         "<worksheet" + Ns + "><sheetData/><pageMargins/></worksheet>"},
    };
    for (const SheetCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(writeSheetCells(c.Input, c.Cells, c.Clear).toStdString(),
                  c.Expected.toStdString());
    }
}

// New rows, cells and values must carry the sheet's own prefix x; without it they would fall
// outside its namespace and a reader would not see them as cells.
TEST(CertificateSheet, APrefixedSheetGetsPrefixedElementsAndTheDeclarationStays) {
    const QByteArray input = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                             R"(<x:worksheet xmlns:x="urn:m"><x:sheetData/></x:worksheet>)";
    EXPECT_EQ(
        writeSheetCells(input, {at("B1", 3.0)}, std::nullopt).toStdString(),
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<x:worksheet xmlns:x="urn:m"><x:sheetData><x:row r="1"><x:c r="B1"><x:v>3</x:v></x:c>)"
        R"(</x:row></x:sheetData></x:worksheet>)");
}

TEST(CertificateSheet, DamagedSheetsAreRefused) {
    // The test writes A2, so row 2 is the one whose cells must be placed: a cell without an
    // address gives nothing to compare A2 with, and A3 contradicts the row's number. "1x" must
    // fail as a whole rather than be read as 1.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"not XML", "<worksheet><sheetData>"},
        {"no cell data", "<worksheet" + Ns + "/>"},
        {"a row without a number", sheet(R"(<row><c r="A1"/></row>)")},
        {"a row number that is no number", sheet(R"(<row r="1x"/>)")},
        {"a cell without an address in the row written",
         sheet(R"(<row r="2"><c/><c r="B2"/></row>)")},
        {"a cell of another row", sheet(R"(<row r="2"><c r="A3"/></row>)")},
    };
    for (const auto& [name, xml] : cases) {
        SCOPED_TRACE(name);
        try {
            writeSheetCells(xml, {at("A2", 1.0)}, std::nullopt);
            ADD_FAILURE() << "accepted";
        } catch (const ECertificateError& e) {
            EXPECT_TRUE(
                e.message().startsWith(QStringLiteral("The certificate template is damaged")))
                << e.what();
        }
    }
}

TEST(CertificateSheet, CellAddresses) {
    struct Case {
        const char* Text;
        int Column, Row; // 0: refused
    };
    // Letters count in base 26 with A as 1: AA is 1*26 + 1 = 27, and XFD is 24*676 + 6*26 + 4 =
    // 16384, the last column of a sheet; XFE is one too many. The last row is 1048576. Row 0,
    // leading zeros, $ signs, small letters and a missing half are refused as well.
    const Case cases[] = {
        {"H13", 8, 13},  {"A1", 1, 1},       {"AA10", 27, 10}, {"XFD1048576", 16384, 1048576},
        {"XFE1", 0, 0},  {"A1048577", 0, 0}, {"A0", 0, 0},     {"A01", 0, 0},
        {"$A$1", 0, 0},  {"a1", 0, 0},       {"A", 0, 0},      {"12", 0, 0},
        {"ABCD1", 0, 0}, {"A1B", 0, 0},      {"", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        const auto a = parseCellAddress(QString::fromLatin1(c.Text));
        if (c.Column == 0) {
            EXPECT_FALSE(a.has_value());
        } else {
            ASSERT_TRUE(a.has_value());
            EXPECT_EQ(a->Column, c.Column);
            EXPECT_EQ(a->Row, c.Row);
        }
    }
}

TEST(CertificateSheet, TheSheetPartIsFoundByName) {
    // Two lookups lead to the part: the sheet's name gives the relationship id, and that id gives
    // the target. Sheet1 stands second with id rId7, so taking the first sheet, or building an id
    // from sheetId 2, would give a wrong path.
    const QByteArray workbook =
        R"(<workbook xmlns="urn:m" xmlns:r="urn:r"><sheets><sheet name="Cover" sheetId="1" r:id="rId1"/>)"
        R"(<sheet name="Sheet1" sheetId="2" r:id="rId7"/></sheets></workbook>)";
    const auto rels = [](const char* target) {
        return QByteArray(
                   R"(<Relationships xmlns="urn:p"><Relationship Id="rId1" Target="worksheets/a.xml"/>)"
                   R"(<Relationship Id="rId7" Target=")") +
               target + R"("/></Relationships>)";
    };
    // A relative target is taken from the folder xl; one with a leading slash counts from the root
    // of the package, so xl is not put in front again.
    EXPECT_EQ(sheetPartPath(workbook, rels("worksheets/sheet2.xml"), QStringLiteral("Sheet1")),
              QStringLiteral("xl/worksheets/sheet2.xml"));
    EXPECT_EQ(sheetPartPath(workbook, rels("/xl/worksheets/b.xml"), QStringLiteral("Sheet1")),
              QStringLiteral("xl/worksheets/b.xml"));
    // Two steps up from xl leave the package, so the target is refused rather than resolved.
    EXPECT_THROW(sheetPartPath(workbook, rels("../../etc/passwd"), QStringLiteral("Sheet1")),
                 ECertificateError);
    // An unknown sheet name, and below it an id without a relationship, are errors too: no path is
    // guessed.
    EXPECT_THROW(sheetPartPath(workbook, rels("worksheets/b.xml"), QStringLiteral("Sheet2")),
                 ECertificateError);
    EXPECT_THROW(sheetPartPath(workbook, "<Relationships/>", QStringLiteral("Sheet1")),
                 ECertificateError);
}

TEST(CertificateSheet, TheWorkbookAsksForRecalculationInItsPlace) {
    // The children of a workbook have a fixed order in the format: calcPr goes after definedNames
    // and before extLst. Appending it at the end would break that order.
    EXPECT_EQ(
        askFullRecalculation(R"(<workbook><sheets/><definedNames/><extLst/></workbook>)")
            .toStdString(),
        R"(<workbook><sheets/><definedNames/><calcPr fullCalcOnLoad="1"/><extLst/></workbook>)");
    // An existing calcPr is changed where it stands and keeps its other attributes; the format has
    // no room for a second one.
    EXPECT_EQ(askFullRecalculation(
                  R"(<workbook><sheets/><calcPr calcId="1" fullCalcOnLoad="0"/></workbook>)")
                  .toStdString(),
              R"(<workbook><sheets/><calcPr calcId="1" fullCalcOnLoad="1"/></workbook>)");
    EXPECT_THROW(askFullRecalculation("<workbook/>"), ECertificateError);
}

TEST(CertificateSheet, TheListOfFormulaCellsIsDroppedWithItsReferences) {
    // The relationships and the content types both name the list of formula cells. If either kept
    // its entry, it would point to a part that is no longer there. Neighbouring entries stay
    // unchanged.
    EXPECT_EQ(
        withoutCalcChainRelationship(
            R"(<Relationships xmlns="urn:p"><Relationship Id="rId1" Type="http://x/relationships/worksheet" Target="a.xml"/>)"
            R"(<Relationship Id="rId9" Type="http://x/relationships/calcChain" Target="calcChain.xml"/></Relationships>)")
            .toStdString(),
        R"(<Relationships xmlns="urn:p"><Relationship Id="rId1" Type="http://x/relationships/worksheet" Target="a.xml"/></Relationships>)");
    EXPECT_EQ(
        withoutCalcChainContentType(
            R"(<Types xmlns="urn:t"><Default Extension="xml" ContentType="application/xml"/>)"
            R"(<Override PartName="/xl/calcChain.xml" ContentType="c"/><Override PartName="/xl/workbook.xml" ContentType="w"/></Types>)")
            .toStdString(),
        R"(<Types xmlns="urn:t"><Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/xl/workbook.xml" ContentType="w"/></Types>)");
    // A root element of another name is refused, so a wrong part is not passed through unchanged.
    EXPECT_THROW(withoutCalcChainContentType("<Other/>"), ECertificateError);
}
