// Version information as the program carries it on Linux, and its decoding.
//
// A program file carries its version information in an ELF section named
// ".pyralo_version": UTF-8 text, one "Name=Value" per line, ending at the first NUL.
//   FIXED\FileVersion=1.1.0.0            four 16-bit numbers, most significant first
//   FIXED\ProductVersion=1.1.0.0
//   FIXED\FileOS=0                       Windows VOS_* number (0: none of them)
//   FIXED\FileType=1                     Windows VFT_* number (1: application)
//   FIXED\FileSubType=0                  Windows VFT2_* number
//   \StringFileInfo\040904E4\ProductName=PYRALO2
// The string entries are keyed by language and code page, as in a Windows
// version resource, so the same texts come out for the same resource.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace pyralo {

class TVersionInfo {
public:
    const QString& Comment() const { return FComment; }
    const QString& CompanyName() const { return FCompanyName; }
    const QString& FileDescription() const { return FFileDescription; }
    const QString& FileVersion() const { return FFileVersion; }
    const QString& InternalName() const { return FInternalName; }
    const QString& LegalCopyright() const { return FLegalCopyright; }
    const QString& LegalTradeMarks() const { return FLegalTradeMarks; }
    const QString& OriginalFileName() const { return FOriginalFileName; }
    const QString& PrivateBuild() const { return FPrivateBuild; }
    const QString& ProductName() const { return FProductName; }
    const QString& ProductVersion() const { return FProductVersion; }
    const QString& SpecialBuild() const { return FSpecialBuild; }
    const QString& FileOS() const { return FFileOS; }
    const QString& FileType() const { return FFileType; }
    const QString& FileSubType() const { return FFileSubType; }

private:
    friend TVersionInfo DecodeVersionInfo(const QByteArray&, uint16_t, uint16_t);

    QString FComment, FCompanyName, FFileDescription, FFileVersion, FInternalName, FLegalCopyright,
        FLegalTradeMarks, FOriginalFileName, FPrivateBuild, FProductName, FProductVersion, FSpecialBuild,
        FFileOS, FFileType, FFileSubType;
};

// Decodes a resource for one language identifier and code page. Without a valid
// fixed file version all texts stay empty.
TVersionInfo DecodeVersionInfo(const QByteArray& resource, uint16_t languageId, uint16_t codePage);

// The ".pyralo_version" section of an ELF file; nullopt when the file cannot be
// read, is no ELF file of this machine's kind, or has no such section.
std::optional<QByteArray> ReadVersionResource(const QString& fileName);

} // namespace pyralo
