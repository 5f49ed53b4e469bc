/*
 * Edits spreadsheet XML in memory: bytes are parsed into a pugixml tree, changed there and
 * serialised again, with nothing kept between calls. Elements are found by their local name, and
 * added ones take the prefix of the root. For a sheet, the row and then the cell is found or made,
 * its content is replaced, and a range is cleared last. The functions for the workbook,
 * relationships and content types work independently of this. Structural faults met on the way are
 * thrown as ECertificateError.
 */
#include "SheetXml.h"

#include "CertificateError.h"

#include <QStringList>

#include <pugixml.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>

namespace pyralo {

namespace {

constexpr int MaxColumn = 16384; // XFD
constexpr int MaxRow = 1048576;

[[noreturn]] void damaged(const QString& what) {
    throw ECertificateError(QStringLiteral("The certificate template is damaged: %1").arg(what));
}

// The declaration is kept as a node for save(). Text made only of blanks survives where it is its
// element's sole child, so a string consisting of one blank is not lost.
pugi::xml_document load(const QByteArray& xml, const char* part) {
    pugi::xml_document doc;
    const pugi::xml_parse_result r = doc.load_buffer(xml.constData(), size_t(xml.size()),
                                                     pugi::parse_default | pugi::parse_declaration |
                                                         pugi::parse_ws_pcdata_single);
    if (!r)
        damaged(QStringLiteral("%1 is not XML (%2)")
                    .arg(QLatin1String(part), QLatin1String(r.description())));
    return doc;
}

QByteArray save(const pugi::xml_document& doc) {
    std::ostringstream out;
    // The part's own declaration (if any) was kept as a node.
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return QByteArray::fromStdString(out.str());
}

// Element names without a namespace prefix: "x:row" and "row" are the same
// element to us, whatever prefix a writer chose for the main namespace.
const char* localName(const pugi::xml_node& n) {
    const char* name = n.name();
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

bool is(const pugi::xml_node& n, const char* local) {
    return n.type() == pugi::node_element && std::strcmp(localName(n), local) == 0;
}

// Gives the first match or a null node. A null node has no children, so calls can be nested, as in
// child(child(wb, "workbook"), "sheets"), and checked once at the end.
pugi::xml_node child(const pugi::xml_node& parent, const char* local) {
    for (pugi::xml_node n : parent.children())
        if (is(n, local))
            return n;
    return {};
}

// The prefix (with its colon) the sheet uses for its own elements, so the
// elements we add are in the same namespace.
std::string prefixOf(const pugi::xml_node& n) {
    const std::string name = n.name();
    const size_t colon = name.rfind(':');
    return colon == std::string::npos ? std::string() : name.substr(0, colon + 1);
}

std::optional<int> parseIntStrict(const char* text) {
    if (!text || !*text)
        return std::nullopt;
    int value = 0;
    const char* end = text + std::strlen(text);
    const auto [p, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || p != end)
        return std::nullopt;
    return value;
}

// Column letters have no zero digit, hence the minus one at each step: 28 gives 27 % 26 = 1, which
// is B, then 27 / 26 = 1 gives A, so "AB".
QString columnLetters(int column) {
    QString s;
    while (column > 0) {
        const int d = (column - 1) % 26;
        s.prepend(QChar('A' + d));
        column = (column - 1) / 26;
    }
    return s;
}

QString addressText(const TCellAddress& a) {
    return columnLetters(a.Column) + QString::number(a.Row);
}

bool inside(const TCellAddress& a, const TCellRange& r) {
    return a.Column >= r.TopLeft.Column && a.Column <= r.BottomRight.Column &&
           a.Row >= r.TopLeft.Row && a.Row <= r.BottomRight.Row;
}

// Shortest text that reads back as the same double, always with '.'.
std::string numberText(double v) {
    std::array<char, 32> buf{};
    const auto [p, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    return ec == std::errc() ? std::string(buf.data(), p) : std::string("0");
}

// The row element numbered row, made in order if missing.
pugi::xml_node rowNode(pugi::xml_node sheetData, int row, const std::string& prefix) {
    pugi::xml_node before;
    for (pugi::xml_node r : sheetData.children()) {
        if (!is(r, "row"))
            continue;
        const auto number = parseIntStrict(r.attribute("r").value());
        if (!number)
            damaged(QStringLiteral("a row without a valid number"));
        if (*number == row)
            return r;
        // Rows are taken to be in ascending order, so the first larger number marks the place: row
        // 3 among 1, 2 and 5 goes before 5. If none is larger, the row is appended.
        if (*number > row) {
            before = r;
            break;
        }
    }
    pugi::xml_node made = before ? sheetData.insert_child_before((prefix + "row").c_str(), before)
                                 : sheetData.append_child((prefix + "row").c_str());
    made.append_attribute("r").set_value(row);
    return made;
}

// Finds the cell in its row or makes it in column order. A made cell carries only its address, so
// it has no style index of its own.
pugi::xml_node cellNode(pugi::xml_node row, const TCellAddress& at, const std::string& prefix) {
    pugi::xml_node before;
    for (pugi::xml_node c : row.children()) {
        if (!is(c, "c"))
            continue;
        const auto a = parseCellAddress(QString::fromUtf8(c.attribute("r").value()));
        // A cell without its address takes its place from its neighbours; we
        // cannot place ours among such cells reliably.
        if (!a || a->Row != at.Row)
            damaged(QStringLiteral("row %1 holds a cell without a valid address").arg(at.Row));
        if (a->Column == at.Column)
            return c;
        // Compared as numbers, since by letters AA (27) would come before Z (26).
        if (a->Column > at.Column) {
            before = c;
            break;
        }
    }
    pugi::xml_node made = before ? row.insert_child_before((prefix + "c").c_str(), before)
                                 : row.append_child((prefix + "c").c_str());
    made.append_attribute("r").set_value(addressText(at).toUtf8().constData());
    return made;
}

void setValue(pugi::xml_node cell, const std::variant<double, QString>& value,
              const std::string& prefix) {
    // Only the style stays: the old value, its type and any formula go.
    while (pugi::xml_node n = cell.first_child())
        cell.remove_child(n);
    // A type left behind would change the meaning of the new value: with t="s" a number would be
    // read as an index into the shared strings.
    for (const char* a : {"t", "cm", "vm", "ph"})
        cell.remove_attribute(a);
    if (const double* d = std::get_if<double>(&value)) {
        if (!std::isfinite(*d))
            return; // no number to show: the cell stays empty
        cell.append_child((prefix + "v").c_str()).text().set(numberText(*d).c_str());
        return;
    }
    const QString& text = std::get<QString>(value);
    if (text.isEmpty())
        return;
    cell.append_attribute("t").set_value("inlineStr");
    pugi::xml_node t =
        cell.append_child((prefix + "is").c_str()).append_child((prefix + "t").c_str());
    t.append_attribute("xml:space").set_value("preserve");
    // XML 1.0 cannot carry most control characters, even escaped.
    QString clean;
    for (QChar ch : text)
        clean +=
            (ch.unicode() < 0x20 && ch != u'\t' && ch != u'\n' && ch != u'\r') ? QChar(u' ') : ch;
    t.text().set(clean.toUtf8().constData());
}

// Removes the cell elements and not just their values, which takes their style index too; the rows
// stay with their own attributes. A cell with an unreadable address is left alone here.
void clearRange(pugi::xml_node worksheet, pugi::xml_node sheetData, const TCellRange& range) {
    for (pugi::xml_node r : sheetData.children()) {
        if (!is(r, "row"))
            continue;
        // Collected first and removed afterwards, because removing a node during the loop would
        // invalidate the iterator that stands on it.
        std::vector<pugi::xml_node> gone;
        for (pugi::xml_node c : r.children()) {
            if (!is(c, "c"))
                continue;
            const auto a = parseCellAddress(QString::fromUtf8(c.attribute("r").value()));
            if (a && inside(*a, range))
                gone.push_back(c);
        }
        for (pugi::xml_node c : gone)
            r.remove_child(c);
    }
    // A merge left inside the cleared range would keep a frame of the old layout.
    if (pugi::xml_node merges = child(worksheet, "mergeCells")) {
        std::vector<pugi::xml_node> gone;
        for (pugi::xml_node m : merges.children()) {
            if (!is(m, "mergeCell"))
                continue;
            // A reference without a colon gives one part, which then serves as both ends. A merge
            // that reaches beyond the range is kept: with G8:L31 cleared, H9:I9 goes but F9:H9
            // stays.
            const QStringList ends = QString::fromUtf8(m.attribute("ref").value()).split(u':');
            const auto a = parseCellAddress(ends.value(0));
            const auto b = parseCellAddress(ends.value(ends.size() - 1));
            if (a && b && inside(*a, range) && inside(*b, range))
                gone.push_back(m);
        }
        for (pugi::xml_node m : gone)
            merges.remove_child(m);
        int left = 0;
        for (pugi::xml_node m : merges.children())
            left += is(m, "mergeCell") ? 1 : 0;
        // The format does not allow an empty mergeCells element, so it goes with its last merge;
        // the optional count is corrected only where present.
        if (left == 0)
            worksheet.remove_child(merges);
        else if (pugi::xml_attribute count = merges.attribute("count"))
            count.set_value(left);
    }
}

} // namespace

std::optional<TCellAddress> parseCellAddress(const QString& ref) {
    int i = 0;
    int column = 0;
    // Letters count in base 26 with A as 1: "AB" is 1 * 26 + 2 = 28. After three letters the rest
    // must be digits, so a fourth letter is refused below.
    while (i < ref.size() && ref[i] >= u'A' && ref[i] <= u'Z' && i < 3) {
        column = column * 26 + (ref[i].unicode() - 'A' + 1);
        ++i;
    }
    if (i == 0 || column > MaxColumn || i == ref.size())
        return std::nullopt;
    int row = 0;
    for (int j = i; j < ref.size(); ++j) {
        // isDigit() also accepts digits of other scripts, which the comparison with '9' excludes.
        // A leading zero is refused, so "H0" and "H013" give nothing.
        if (!ref[j].isDigit() || ref[j].unicode() > '9' || (j == i && ref[j] == u'0'))
            return std::nullopt;
        row = row * 10 + (ref[j].unicode() - '0');
        // Checked at each digit, so row stays small enough that the next multiplication cannot
        // overflow, however long the text is.
        if (row > MaxRow)
            return std::nullopt;
    }
    return TCellAddress{column, row};
}

// Works in two steps: the sheet's name leads to a relationship id in the workbook part, and that
// id to a target in the relationships part. The name must match exactly, including case.
QString sheetPartPath(const QByteArray& workbookXml, const QByteArray& workbookRelsXml,
                      const QString& sheetName) {
    const pugi::xml_document wb = load(workbookXml, "xl/workbook.xml");
    const pugi::xml_node sheets = child(child(wb, "workbook"), "sheets");
    std::string relId;
    for (pugi::xml_node s : sheets.children()) {
        if (!is(s, "sheet") || QString::fromUtf8(s.attribute("name").value()) != sheetName)
            continue;
        for (pugi::xml_attribute a : s.attributes()) {
            const std::string name = a.name();
            // The prefix for the relationships namespace is free, so an attribute ending in ":id"
            // is taken; "sheetId" has no colon and does not match.
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ":id") == 0)
                relId = a.value();
        }
    }
    if (relId.empty())
        damaged(QStringLiteral("it has no sheet \"%1\"").arg(sheetName));
    const pugi::xml_document rels = load(workbookRelsXml, "xl/_rels/workbook.xml.rels");
    for (pugi::xml_node r : child(rels, "Relationships").children()) {
        if (!is(r, "Relationship") || relId != r.attribute("Id").value())
            continue;
        QString target = QString::fromUtf8(r.attribute("Target").value());
        // A target with a leading slash counts from the package root, others from xl/:
        // "/xl/worksheets/sheet1.xml" and "worksheets/sheet1.xml" both give
        // "xl/worksheets/sheet1.xml".
        target = target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target;
        // Keep the part inside the package: no climbing out with "..".
        if (target.isEmpty() || target.split(u'/').contains(QStringLiteral("..")))
            damaged(QStringLiteral("sheet \"%1\" points to \"%2\"").arg(sheetName, target));
        return target;
    }
    damaged(QStringLiteral("sheet \"%1\" has no part").arg(sheetName));
}

QByteArray writeSheetCells(const QByteArray& sheetXml, const std::vector<TSheetCell>& cells,
                           const std::optional<TCellRange>& clear) {
    pugi::xml_document doc = load(sheetXml, "the sheet");
    pugi::xml_node worksheet = child(doc, "worksheet");
    pugi::xml_node sheetData = child(worksheet, "sheetData");
    if (!worksheet || !sheetData)
        damaged(QStringLiteral("the sheet has no cell data"));
    const std::string prefix = prefixOf(worksheet);
    for (const TSheetCell& cell : cells) {
        if (cell.At.Column < 1 || cell.At.Column > MaxColumn || cell.At.Row < 1 ||
            cell.At.Row > MaxRow)
            throw ECertificateError(QStringLiteral("No such cell: column %1, row %2")
                                        .arg(cell.At.Column)
                                        .arg(cell.At.Row));
        pugi::xml_node row = rowNode(sheetData, cell.At.Row, prefix);
        // The row's span hint may no longer cover its cells.
        row.remove_attribute("spans");
        setValue(cellNode(row, cell.At, prefix), cell.Value, prefix);
    }
    // Clearing comes after writing, so it wins: with G8:L31 given, a value just written to H13 is
    // removed again.
    if (clear)
        clearRange(worksheet, sheetData, *clear);
    return save(doc);
}

QByteArray askFullRecalculation(const QByteArray& workbookXml) {
    pugi::xml_document doc = load(workbookXml, "xl/workbook.xml");
    pugi::xml_node wb = child(doc, "workbook");
    if (!wb)
        damaged(QStringLiteral("xl/workbook.xml has no workbook"));
    pugi::xml_node calc = child(wb, "calcPr");
    if (!calc) {
        // The workbook's children have a fixed order: calcPr follows these.
        pugi::xml_node after;
        // The last match in document order is kept, so the new element goes behind definedNames if
        // there is one, and directly behind sheets if none of the others exists.
        for (pugi::xml_node n : wb.children())
            for (const char* name :
                 {"sheets", "functionGroups", "externalReferences", "definedNames"})
                if (is(n, name))
                    after = n;
        if (!after)
            damaged(QStringLiteral("xl/workbook.xml has no sheets"));
        calc = wb.insert_child_after((prefixOf(wb) + "calcPr").c_str(), after);
    }
    if (pugi::xml_attribute a = calc.attribute("fullCalcOnLoad"))
        a.set_value("1");
    else
        calc.append_attribute("fullCalcOnLoad").set_value("1");
    return save(doc);
}

namespace {

// Parses the part, removes the root's direct children that have the given name and satisfy drop,
// and serialises the rest. Finding no match is not an error; a missing root is.
QByteArray withoutChildren(const QByteArray& xml, const char* part, const char* rootName,
                           const char* childName,
                           const std::function<bool(const pugi::xml_node&)>& drop) {
    pugi::xml_document doc = load(xml, part);
    pugi::xml_node root = child(doc, rootName);
    if (!root)
        damaged(QStringLiteral("%1 has no %2").arg(QLatin1String(part), QLatin1String(rootName)));
    std::vector<pugi::xml_node> gone;
    for (pugi::xml_node n : root.children())
        if (is(n, childName) && drop(n))
            gone.push_back(n);
    for (pugi::xml_node n : gone)
        root.remove_child(n);
    return save(doc);
}

} // namespace

QByteArray withoutCalcChainRelationship(const QByteArray& workbookRelsXml) {
    return withoutChildren(workbookRelsXml, "xl/_rels/workbook.xml.rels", "Relationships",
                           "Relationship", [](const pugi::xml_node& n) {
                               // Only the end of the type is compared, since the text before it
                               // differs between variants of the format. The size check comes
                               // first because the subtraction would wrap around for a shorter
                               // text.
                               const std::string type = n.attribute("Type").value();
                               const std::string tail = "/calcChain";
                               return type.size() >= tail.size() &&
                                      type.compare(type.size() - tail.size(), tail.size(), tail) ==
                                          0;
                           });
}

QByteArray withoutCalcChainContentType(const QByteArray& contentTypesXml) {
    return withoutChildren(
        contentTypesXml, "[Content_Types].xml", "Types", "Override", [](const pugi::xml_node& n) {
            // The package format compares part names without regard to case, so the spelling may
            // differ. The leading slash belongs to the name here, unlike in the zip path.
            return QString::fromUtf8(n.attribute("PartName").value())
                       .compare(QStringLiteral("/xl/calcChain.xml"), Qt::CaseInsensitive) == 0;
        });
}

} // namespace pyralo
