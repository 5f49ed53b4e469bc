/*
 * Saves a sensor table as XML and loads it back, refusing whatever does not match the program's
 * own field definitions. Loading goes from file checks to size, XML, root and version, field
 * definitions, row count and finally the rows, each step relying on the ones before. Saving
 * applies the same row limit, field validation and unique-model rule before it touches the disk.
 * SensorFieldDef drives both directions, so the file's header and its rows follow one list.
 * Failures in these steps are reported as ESensorTableError, with a line number where the XML
 * content is at fault.
 */
#include "SensorFile.h"

#include "AtomicReplace.h"
#include "RegistrationExport.h"

#include <QFile>
#include <QSet>

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pyralo {

namespace {

constexpr char RootName[] = "PyraloSensorTable";
// Loading accepts exactly this number, so raising it makes files saved earlier unreadable unless
// the check in ParseSensorFile changes too.
constexpr int FormatVersion = 1;
constexpr char IndexName[] = "ModelIdx";

// These names are part of the file format: SensorFileText writes them and CheckFields compares
// them, so changing one makes existing files fail to load.
const char* TypeName(TSensorFieldType type) {
    switch (type) {
    case TSensorFieldType::Text:
        return "text";
    case TSensorFieldType::UInt32:
        return "uint32";
    case TSensorFieldType::UInt16:
        return "uint16";
    case TSensorFieldType::UInt8:
        return "uint8";
    case TSensorFieldType::Boolean:
        return "boolean";
    case TSensorFieldType::Int64:
        return "int64";
    }
    return "";
}

// The spelling must be one that ValidateSensorField accepts, because ParseRow passes the attribute
// through it when the file is loaded.
QString FieldText(const TSensorRow& row, TSensorField field) {
    const QVariant v = SensorFieldValue(row, field);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return v.toString();
}

// Line of a byte offset in the document, from 1. The line starts are found once,
// so naming the line of every row stays linear in the file's size.
class TLines {
public:
    explicit TLines(const QByteArray& content) {
        for (qsizetype i = 0; i < content.size(); ++i)
            if (content[i] == '\n')
                FNewlines.push_back(i);
    }
    int lineOf(ptrdiff_t offset) const {
        if (offset < 0)
            return 0;
        return 1 + static_cast<int>(std::lower_bound(FNewlines.begin(), FNewlines.end(), offset) -
                                    FNewlines.begin());
    }

private:
    std::vector<qsizetype> FNewlines;
};

// The message is inserted last, so a percent sign and digit in text quoted from the file are not
// taken for a placeholder.
[[noreturn]] void Fail(int line, const QString& what) {
    throw ESensorTableError(QStringLiteral("Line %1: %2").arg(line).arg(what));
}

QString Utf8(const char* s) {
    return QString::fromUtf8(s);
}

// Fields are compared by position, so the file must list them in the program's order as well as
// with the same names, types and sizes.
void CheckFields(const pugi::xml_node& root, const TLines& lines) {
    const pugi::xml_node fields = root.child("Fields");
    if (!fields)
        Fail(lines.lineOf(root.offset_debug()),
             QStringLiteral("the file has no field definitions (<Fields>)."));
    int i = 0;
    for (const pugi::xml_node& f : fields.children()) {
        if (f.type() != pugi::node_element)
            continue;
        const int line = lines.lineOf(f.offset_debug());
        // Must precede SensorFieldDef, which would otherwise be asked for a field past the last
        // one.
        if (i >= SensorFieldCount)
            Fail(line, QStringLiteral("field \"%1\" is not a field of a sensor table.")
                           .arg(Utf8(f.attribute("name").value())));
        const TSensorFieldDef& def = SensorFieldDef(static_cast<TSensorField>(i));
        const QString name = Utf8(f.attribute("name").value());
        // The name from the file goes into the message together with the expected one in a single
        // arg call, so placeholders inside it stay as they are.
        if (QString::fromUtf8(f.name()) != QLatin1String("Field") ||
            name != QLatin1String(def.Name))
            Fail(line, QStringLiteral("field %1 should be \"%2\", the file has \"%3\".")
                           .arg(i + 1)
                           .arg(QLatin1String(def.Name), name));
        // A missing size attribute reads as -1 and so differs from any real size.
        if (QString::fromUtf8(f.attribute("type").value()) != QLatin1String(TypeName(def.Type)) ||
            f.attribute("size").as_int(-1) != def.Size)
            Fail(line, QStringLiteral("field \"%1\" should be of type %2 and size %3.")
                           .arg(name, QLatin1String(TypeName(def.Type)))
                           .arg(def.Size));
        ++i;
    }
    // Surplus fields were refused in the loop, so only a file with too few gets here.
    if (i != SensorFieldCount)
        Fail(lines.lineOf(fields.offset_debug()),
             QStringLiteral("the file defines %1 fields; a sensor table has %2.")
                 .arg(i)
                 .arg(SensorFieldCount));
    // Only the indexed field is compared; the index's name is not looked at.
    const pugi::xml_node index = root.child("Index");
    if (!index ||
        QString::fromUtf8(index.attribute("field").value()) != QLatin1String("sensor_model"))
        Fail(lines.lineOf((index ? index : root).offset_debug()),
             QStringLiteral("the file has no index on sensor_model."));
}

// Reads the fields by name, so the order of a row's attributes does not matter. Each one must be
// present and valid, and no others are allowed.
TSensorRow ParseRow(const pugi::xml_node& node, const TLines& lines) {
    const int line = lines.lineOf(node.offset_debug());
    if (QString::fromUtf8(node.name()) != QLatin1String("Row"))
        Fail(line, QStringLiteral("<%1> is not a row.").arg(Utf8(node.name())));
    QSet<QString> known;
    TSensorRow row;
    for (int f = 0; f < SensorFieldCount; ++f) {
        const TSensorFieldDef& def = SensorFieldDef(static_cast<TSensorField>(f));
        known.insert(QLatin1String(def.Name));
        const pugi::xml_attribute a = node.attribute(def.Name);
        if (!a)
            Fail(line, QStringLiteral("field %1 is missing.").arg(QLatin1String(def.Name)));
        QVariant parsed;
        if (const auto error =
                ValidateSensorField(static_cast<TSensorField>(f), Utf8(a.value()), &parsed, true))
            Fail(line, QStringLiteral("field %1: %2.").arg(QLatin1String(def.Name), *error));
        SetSensorFieldValue(row, static_cast<TSensorField>(f), parsed);
    }
    // Runs after the loop above because known is complete only then.
    for (const pugi::xml_attribute& a : node.attributes())
        if (!known.contains(Utf8(a.name())))
            Fail(line,
                 QStringLiteral("field %1 is not a field of a sensor table.").arg(Utf8(a.name())));
    return row;
}

} // namespace

// Does no checking of its own; SaveSensorFile validates the rows before calling it. The
// definitions come out in the order CheckFields expects.
QByteArray SensorFileText(const std::vector<TSensorRow>& rows) {
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    auto root = doc.append_child(RootName);
    root.append_attribute("version") = FormatVersion;
    auto fields = root.append_child("Fields");
    for (int f = 0; f < SensorFieldCount; ++f) {
        const TSensorFieldDef& def = SensorFieldDef(static_cast<TSensorField>(f));
        auto node = fields.append_child("Field");
        node.append_attribute("name") = def.Name;
        node.append_attribute("type") = TypeName(def.Type);
        node.append_attribute("size") = def.Size;
    }
    auto index = root.append_child("Index");
    index.append_attribute("name") = IndexName;
    index.append_attribute("field") = "sensor_model";
    auto rowsNode = root.append_child("Rows");
    for (const TSensorRow& row : rows) {
        auto node = rowsNode.append_child("Row");
        // The UTF-8 bytes are a temporary that lives until the end of the statement; pugixml
        // copies the value in the assignment, so that is long enough.
        for (int f = 0; f < SensorFieldCount; ++f)
            node.append_attribute(SensorFieldDef(static_cast<TSensorField>(f)).Name) =
                FieldText(row, static_cast<TSensorField>(f)).toUtf8().constData();
    }
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
    return QByteArray::fromStdString(out.str());
}

// Returns the rows in file order or throws at the first fault, so a caller never receives part of
// a table.
std::vector<TSensorRow> ParseSensorFile(const QByteArray& content) {
    // Refused before the line index and the XML tree are built, both of which grow with the
    // content.
    if (content.size() > MaxSensorFileSize)
        throw ESensorTableError(
            QStringLiteral("At %1 bytes the file is larger than a sensor file can be (%2 bytes).")
                .arg(content.size())
                .arg(MaxSensorFileSize));
    const TLines lines(content);
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(content.constData(), static_cast<size_t>(content.size()),
                        pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8);
    if (!parsed)
        Fail(lines.lineOf(parsed.offset),
             QStringLiteral("not readable XML (%1).").arg(Utf8(parsed.description())));
    const pugi::xml_node root = doc.document_element();
    if (QString::fromUtf8(root.name()) != QLatin1String(RootName))
        Fail(lines.lineOf(root.offset_debug()),
             QStringLiteral("<%1> is not a PYRALO sensor table.").arg(Utf8(root.name())));
    // A missing version reads as -1 and is refused like a wrong one.
    if (root.attribute("version").as_int(-1) != FormatVersion)
        Fail(lines.lineOf(root.offset_debug()),
             QStringLiteral("format version \"%1\" is not one this program reads (%2).")
                 .arg(Utf8(root.attribute("version").value()))
                 .arg(FormatVersion));
    CheckFields(root, lines);

    // Counted before any row is checked.
    const pugi::xml_node rowsNode = root.child("Rows");
    // Without a <Rows> element the node is null and has no children, so the count is 0 and the
    // result is an empty table.
    int count = 0;
    for (const pugi::xml_node& node : rowsNode.children())
        count += node.type() == pugi::node_element ? 1 : 0;
    if (count > MaxSensorRows)
        Fail(lines.lineOf(rowsNode.offset_debug()),
             QStringLiteral("the file holds %1 sensors; no PYRALO holds more than %2.")
                 .arg(count)
                 .arg(MaxSensorRows));

    std::vector<TSensorRow> rows;
    QSet<QString> models;
    for (const pugi::xml_node& node : rowsNode.children()) {
        if (node.type() != pugi::node_element)
            continue;
        TSensorRow row = ParseRow(node, lines);
        // Compares the parsed model, not the attribute's raw text, and exactly, so models that
        // differ only in case count as different.
        if (models.contains(row.Model))
            Fail(
                lines.lineOf(node.offset_debug()),
                QStringLiteral("field sensor_model: \"%1\" is in the table twice.").arg(row.Model));
        models.insert(row.Model);
        rows.push_back(std::move(row));
    }
    return rows;
}

void SaveSensorFile(const QString& path, const std::vector<TSensorRow>& rows) {
    // Every file written here must load again: a load refuses a model twice (an
    // instrument's table may hold one twice), values the fields cannot hold and
    // more rows than any instrument has.
    if (rows.size() > static_cast<size_t>(MaxSensorRows))
        throw ESensorTableError(
            QStringLiteral("The table holds %1 sensors; no PYRALO holds more than %2.")
                .arg(rows.size())
                .arg(MaxSensorRows));
    QSet<QString> models;
    for (const TSensorRow& row : rows) {
        if (models.contains(row.Model))
            throw ESensorTableError(
                QStringLiteral("Sensor \"%1\" is in the table twice; give each row its own "
                               "model before saving it to a file.")
                    .arg(VisibleText(row.Model)));
        models.insert(row.Model);
        for (int f = 0; f < SensorFieldCount; ++f) {
            const auto field = static_cast<TSensorField>(f);
            // The same validation as in ParseRow; the null pointer says that the parsed value is
            // not wanted here.
            if (const auto error =
                    ValidateSensorField(field, SensorFieldValue(row, field), nullptr, true))
                throw ESensorTableError(
                    QStringLiteral("Sensor \"%1\", %2: %3; correct it before saving the table "
                                   "to a file.")
                        .arg(VisibleText(row.Model),
                             QString::fromLatin1(SensorFieldDef(field).Caption), *error));
        }
    }
    // The whole text exists before the replacement starts, so a failure while building it leaves
    // the file on disk as it was.
    const QByteArray text = SensorFileText(rows);
    try {
        ReplaceFileAtomically(path, [&](const QString& temp) {
            QFile file(temp);
            // QFile buffers its writes, so a full disk may show only at flush(). Throwing inside
            // the callback reports the failure under the user's path, not the temporary one.
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                file.write(text) != text.size() || !file.flush())
                throw ESensorTableError(
                    QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString()));
            file.close();
        });
    } catch (const EExportError& e) {
        throw ESensorTableError(QString::fromStdString(e.what()));
    }
}

// Prefixes each error with the path, since the parser knows only the content.
std::vector<TSensorRow> LoadSensorFile(const QString& path) {
    auto refuse = [&](const QString& why) {
        return ESensorTableError(QStringLiteral("Cannot read \"%1\": %2").arg(path, why));
    };
    // Opened without blocking and checked on the open descriptor before anything
    // is read, so a FIFO without a writer or a device such as /dev/zero is
    // refused at once.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw refuse(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat node {};
    const bool statted = ::fstat(fd, &node) == 0;
    // Saved at once, because later calls may change errno.
    const int statError = errno;
    QString why;
    if (!statted)
        why = QString::fromLocal8Bit(std::strerror(statError));
    else if (!S_ISREG(node.st_mode))
        why = QStringLiteral("it is not a regular file.");
    else if (node.st_size > MaxSensorFileSize)
        why = QStringLiteral("at %1 bytes it is larger than a sensor file can be (%2 bytes).")
                  .arg(node.st_size)
                  .arg(MaxSensorFileSize);
    // No QFile owns the descriptor yet, so it must be closed by hand before throwing.
    if (!why.isEmpty()) {
        ::close(fd);
        throw refuse(why);
    }
    QFile file;
    // After a successful open the QFile closes the descriptor, on every way out; after a failed
    // one it is still this function's to close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw refuse(file.errorString());
    }
    // One byte more than the limit shows a file that grew since.
    const QByteArray content = file.read(MaxSensorFileSize + 1);
    // A failed read can return fewer bytes or none; without this test the parser would blame the
    // XML instead of the disk. Content one byte over the limit passes here and is refused by
    // ParseSensorFile's size check.
    if (file.error() != QFileDevice::NoError)
        throw refuse(file.errorString());
    try {
        return ParseSensorFile(content);
    } catch (const ESensorTableError& e) {
        throw ESensorTableError(QStringLiteral("%1: %2").arg(path, e.Message()));
    }
}

} // namespace pyralo
