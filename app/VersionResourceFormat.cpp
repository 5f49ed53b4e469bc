/*
 * Finds the version section in an ELF file and turns its text into the fields of a TVersionInfo.
 * ReadVersionResource walks from the ELF header to the section table, the section names and the
 * matching section, checking sizes against the file before it allocates. DecodeVersionInfo splits
 * the bytes into entries, requires a valid fixed file version, and then looks up the texts of one
 * language and code page. The two share no state; the caller passes the bytes from one to the
 * other.
 */
#include "VersionResourceFormat.h"

#include <QFile>
#include <QHash>
#include <QStringList>

#include <elf.h>

#include <cstring>
#include <vector>

namespace pyralo {

namespace {

// An array and not a pointer, so that sizeof counts the terminating NUL: 16 bytes here. It must
// equal the section name given to OwnVersionResource in Version.cpp.
constexpr char VersionSectionName[] = ".pyralo_version";
// Far more than any real resource; keeps a damaged header from asking for gigabytes.
constexpr quint64 MaxResourceSize = 64 * 1024;
// Far more than the section names of any program of ours.
constexpr quint64 MaxSectionNamesSize = 1024 * 1024;

QHash<QString, QString> ParseEntries(const QByteArray& resource)
{
    QHash<QString, QString> entries;
    const qsizetype end = resource.indexOf('\0');
    const QString text = QString::fromUtf8(end < 0 ? resource : resource.left(end));
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype separator = line.indexOf(QLatin1Char('='));
        // Drops lines without "=" or with an empty name. Only the first "=" separates, so "A=b=c"
        // gives the name "A" and the value "b=c"; of lines with the same name the last one wins.
        if (separator > 0)
            entries.insert(line.left(separator), line.mid(separator + 1));
    }
    return entries;
}

std::optional<QString> FourPartVersion(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    QStringList numbers;
    for (const QString& part : parts) {
        bool ok = false;
        const uint value = part.toUInt(&ok);
        if (!ok || value > 0xFFFF)
            return std::nullopt;
        numbers << QString::number(value);
    }
    return numbers.join(QLatin1Char('.'));
}

QString FileOSText(uint value)
{
    // Whole values are matched, not their two 16-bit halves: 65540 is 65536 + 4 and has its own
    // text, while a combination not listed, such as 65538, gives "Unknown".
    switch (value) {
    case 1: return QStringLiteral("Windows 3.0 or later");
    case 2: return QStringLiteral("16 bit OS/2 Presentation Manager");
    case 3: return QStringLiteral("32 bit OS/2 Presentation Manager");
    case 4: return QStringLiteral("32 bit Windows");
    case 65536: return QStringLiteral("MS-Dos");
    case 65537: return QStringLiteral("Windows 3.0 or later with MS-Dos");
    case 65540: return QStringLiteral("32 bit Windows with MS-Dos");
    case 131072: return QStringLiteral("16 bit OS/2");
    case 131074: return QStringLiteral("16 bit OS/2 with Presentation Manager");
    case 196608: return QStringLiteral("32 bit OS/2");
    case 196611: return QStringLiteral("32 bit OS/2 with Presentation Manager");
    case 262144: return QStringLiteral("Windows NT");
    case 262148: return QStringLiteral("Windows NT with 32 bit Windows");
    default: return QStringLiteral("Unknown");
    }
}

QString FileTypeText(uint value)
{
    switch (value) {
    case 1: return QStringLiteral("Application");
    case 2: return QStringLiteral("Dynamic-Link Library");
    case 3: return QStringLiteral("Device Driver");
    case 4: return QStringLiteral("Font");
    case 5: return QStringLiteral("Virtual Device Driver");
    case 7: return QStringLiteral("Static-Link Library");
    default: return QStringLiteral("Unknown");
    }
}

// Subtypes count from 1 and the arrays from 0: type 3 with subtype 4 reads driverKinds[3],
// "Display". Types other than driver and font have no subtype text, so the result is empty and not
// "Unknown".
QString FileSubTypeText(uint type, uint subType)
{
    static const char* const driverKinds[] = {"Printer", "Keyboard", "Language", "Display", "Mouse",
                                              "Network", "System", "Installable", "Sound", "Communications"};
    static const char* const fontKinds[] = {"Raster", "Vector", "TrueType"};
    if (type == 3)
        return QLatin1String(subType >= 1 && subType <= 10 ? driverKinds[subType - 1] : "Unknown");
    if (type == 4)
        return QLatin1String(subType >= 1 && subType <= 3 ? fontKinds[subType - 1] : "Unknown");
    return {};
}

// A missing entry or one that is not a decimal number counts as 0, which the text functions show
// as "Unknown".
uint NumberEntry(const QHash<QString, QString>& entries, const char* name)
{
    return entries.value(QLatin1String(name)).trimmed().toUInt();
}

// Compares the size with what is left after the offset instead of adding the two, since a sum of
// damaged header values could wrap round. In a file of 100 bytes, offset 90 with size 20 fails
// because only 10 remain. A short read also counts as failure.
bool ReadAt(QFile& file, quint64 offset, void* target, quint64 size)
{
    return offset <= quint64(file.size()) && size <= quint64(file.size()) - offset
        && file.seek(qint64(offset)) && file.read(static_cast<char*>(target), qint64(size)) == qint64(size);
}

} // namespace

TVersionInfo DecodeVersionInfo(const QByteArray& resource, uint16_t languageId, uint16_t codePage)
{
    TVersionInfo info;
    const QHash<QString, QString> entries = ParseEntries(resource);
    const auto fileVersion = FourPartVersion(entries.value(QStringLiteral("FIXED\\FileVersion")));
    // The fixed file version decides whether the resource counts at all; without it even valid
    // string entries are ignored.
    if (!fileVersion)
        return info;

    info.FFileVersion = *fileVersion;
    info.FProductVersion = FourPartVersion(entries.value(QStringLiteral("FIXED\\ProductVersion"))).value_or(QString());
    info.FFileOS = FileOSText(NumberEntry(entries, "FIXED\\FileOS"));
    const uint fileType = NumberEntry(entries, "FIXED\\FileType");
    info.FFileType = FileTypeText(fileType);
    info.FFileSubType = FileSubTypeText(fileType, NumberEntry(entries, "FIXED\\FileSubType"));

    // Builds the key prefix from two four-digit upper-case hexadecimal numbers: language 1033 is
    // 0409 and code page 1252 is 04E4, giving "\StringFileInfo\040904E4\". The lookup is
    // case-sensitive, so the resource must use the same form.
    const QString prefix = QStringLiteral("\\StringFileInfo\\%1%2\\")
                               .arg(QString::number(languageId, 16).toUpper(), 4, QLatin1Char('0'))
                               .arg(QString::number(codePage, 16).toUpper(), 4, QLatin1Char('0'));
    // ProductVersion is already filled from the fixed entry; a string entry replaces it as it
    // stands, without the four-part check, and a missing one leaves the fixed value.
    const std::pair<const char*, QString*> stringTable[] = {
        {"Comments", &info.FComment},           {"CompanyName", &info.FCompanyName},
        {"FileDescription", &info.FFileDescription}, {"InternalName", &info.FInternalName},
        {"LegalCopyright", &info.FLegalCopyright}, {"LegalTradeMarks", &info.FLegalTradeMarks},
        {"OriginalFileName", &info.FOriginalFileName}, {"PrivateBuild", &info.FPrivateBuild},
        {"ProductName", &info.FProductName},    {"ProductVersion", &info.FProductVersion},
        {"SpecialBuild", &info.FSpecialBuild},
    };
    for (const auto& [key, text] : stringTable) {
        const auto found = entries.constFind(prefix + QLatin1String(key));
        if (found != entries.constEnd())
            *text = *found;
    }
    return info;
}

std::optional<QByteArray> ReadVersionResource(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;

    // Only ELF files of this machine's own class and byte order carry our section.
    Elf64_Ehdr header;
    // The entry size must match because the table is read straight into Elf64_Shdr structures. The
    // last test also rejects a file with no sections, and makes the later index into the table
    // valid.
    if (!ReadAt(file, 0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB
        || header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum)
        return std::nullopt;

    // The section table and the section names, each read in one go.
    const quint64 fileSize = quint64(file.size());
    // The count is widened to 64 bits before multiplying, and the table must fit in the file
    // before memory is taken for it.
    if (header.e_shoff > fileSize || header.e_shnum * quint64(sizeof(Elf64_Shdr)) > fileSize - header.e_shoff)
        return std::nullopt;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!ReadAt(file, header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr)))
        return std::nullopt;
    const Elf64_Shdr& names = sections[header.e_shstrndx];
    if (names.sh_offset > fileSize || names.sh_size > fileSize - names.sh_offset ||
        names.sh_size > MaxSectionNamesSize)
        return std::nullopt;
    QByteArray nameTable(qsizetype(names.sh_size), '\0');
    if (!ReadAt(file, names.sh_offset, nameTable.data(), names.sh_size))
        return std::nullopt;

    for (const Elf64_Shdr& section : sections) {
        // The name with its terminating NUL, inside the names' table.
        if (section.sh_name > names.sh_size ||
            names.sh_size - section.sh_name < sizeof VersionSectionName ||
            std::memcmp(nameTable.constData() + section.sh_name, VersionSectionName,
                        sizeof VersionSectionName) != 0)
            continue;
        // A NOBITS section has a size but occupies no bytes in the file, so there is nothing to
        // read. The first section with the right name settles the result: if it is unusable, the
        // search does not go on.
        if (section.sh_type == SHT_NOBITS || section.sh_size > MaxResourceSize)
            return std::nullopt;
        QByteArray resource(qsizetype(section.sh_size), '\0');
        if (!ReadAt(file, section.sh_offset, resource.data(), section.sh_size))
            return std::nullopt;
        return resource;
    }
    return std::nullopt;
}

} // namespace pyralo
