// Windows-style initialization files (sections, key=value) on top of SimpleIni.
// Names match without regard to case. Each TIniFile is one snapshot of the file:
// load, read or change, save. Saving replaces the file atomically, so a failed
// write leaves the previous file intact.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

namespace pyralo {

// A write the system refused. The message is "Unable to write to " + path.
class EIniWriteError : public std::runtime_error {
public:
    explicit EIniWriteError(const QString& path);
    // "Unable to write to " + path + ": " + reason
    EIniWriteError(const QString& path, const QString& reason);
};

// A section, key or value that the file format cannot hold unchanged, or that
// would add lines, sections or keys of its own (line breaks, brackets, "=").
class EInvalidIniText : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Parses an integer the way the settings file stores them: decimal with an
// optional sign, or hexadecimal after "0x" (up to 8 digits, taken as a signed
// 32-bit pattern). Surrounding blanks are ignored; anything else is no number.
std::optional<int32_t> ParseIniInteger(const QString& text);

// Settings files are small; a larger one is refused unread.
inline constexpr qint64 MaxIniFileSize = 1 << 20;

class TIniFile {
public:
    // Reads the file. A missing file reads as empty. An unreadable, oversized or
    // malformed file (a NUL byte, a section header without its "]") reads as empty
    // too, is logged with the reason (Problem) and is never overwritten.
    explicit TIniFile(QString fileName);
    // A snapshot of content already read, named fileName in messages.
    TIniFile(QString fileName, const QByteArray& content);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const QString& FileName() const { return FFileName; }
    // Why the file could not be used; empty when it was read or is missing.
    const QString& Problem() const { return FProblem; }

    std::optional<QString> ReadString(const QString& section, const QString& key) const;
    // A missing key or a value that is not a number gives nullopt.
    std::optional<int32_t> ReadInteger(const QString& section, const QString& key) const;

    // Changes the snapshot only; throws EInvalidIniText before changing anything.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int32_t value);
    void WriteBool(const QString& section, const QString& key, bool value);

    // Replaces the file with the snapshot; throws EIniWriteError. A file that
    // exists but could not be read is never overwritten, or its content would be lost.
    void UpdateFile();

private:
    void Load(const QByteArray& data);
    void Fail(QString problem);

    struct TImpl;
    QString FFileName;
    bool FReadFailed = false;
    QString FProblem;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace pyralo
