#include "IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

#include <SimpleIni.h>

#include <string>

namespace pyralo {

namespace {

Q_LOGGING_CATEGORY(lcIniFile, "pyralo.settings")

// Empty when the text is a well-formed settings file, else what is wrong with it.
// The reader would take a NUL as the end of a value ("2\0junk" as 2) and keep a
// header without its "]" as a line of its own that every save repeats.
QString FormatProblem(const QByteArray& data)
{
    if (const qsizetype nul = data.indexOf('\0'); nul >= 0)
        return QStringLiteral("it holds a NUL byte at offset %1").arg(nul);
    qsizetype lineNumber = 0;
    for (const QByteArray& rawLine : data.split('\n')) {
        ++lineNumber;
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[') && !line.contains(']'))
            return QStringLiteral("line %1 opens a section without closing it with \"]\"").arg(lineNumber);
    }
    return {};
}

// Text values are read up to this many characters, as the Windows functions did.
constexpr qsizetype MaxTextLength = 2047;

bool HasControlCharacter(const QString& text)
{
    for (QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

bool HasOuterBlanks(const QString& text)
{
    return !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
}

QString Quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

void CheckSection(const QString& section)
{
    if (HasControlCharacter(section) || section.contains(QLatin1Char('['))
        || section.contains(QLatin1Char(']')) || HasOuterBlanks(section))
        throw EInvalidIniText("Invalid settings section name " + Quoted(section).toStdString()
                              + ": control characters, brackets and outer blanks are not allowed");
}

void CheckKey(const QString& key)
{
    static const QString commentOrSection = QStringLiteral(";#[");
    if (key.isEmpty() || HasControlCharacter(key) || key.contains(QLatin1Char('='))
        || HasOuterBlanks(key) || commentOrSection.contains(key.front()))
        throw EInvalidIniText("Invalid settings key name " + Quoted(key).toStdString());
}

void CheckValue(const QString& value)
{
    if (HasControlCharacter(value))
        throw EInvalidIniText("A settings value must not contain line breaks or other control characters: "
                              + Quoted(value).toStdString());
    // The reader strips one pair of surrounding quotes; such a value would come back changed.
    if (value.size() >= 2 && value.front() == QLatin1Char('"') && value.back() == QLatin1Char('"'))
        throw EInvalidIniText("A settings value must not be enclosed in quotes: " + Quoted(value).toStdString());
}

std::optional<uint32_t> ParseDigits(QStringView digits, int base, uint64_t limit)
{
    if (digits.isEmpty())
        return std::nullopt;
    uint64_t value = 0;
    for (QChar c : digits) {
        const int digit = c.isDigit() ? c.digitValue()
                        : (base == 16 && c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))
                            ? c.toLower().unicode() - 'a' + 10
                            : -1;
        if (digit < 0 || c.unicode() > 0x7F)
            return std::nullopt;
        value = value * base + digit;
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

} // namespace

EIniWriteError::EIniWriteError(const QString& path)
    : std::runtime_error(("Unable to write to " + path).toStdString())
{
}

EIniWriteError::EIniWriteError(const QString& path, const QString& reason)
    : std::runtime_error(("Unable to write to " + path + ": " + reason).toStdString())
{
}

std::optional<int32_t> ParseIniInteger(const QString& text)
{
    const QString trimmed = text.trimmed();
    QStringView view(trimmed);
    if (view.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const auto bits = ParseDigits(view.mid(2), 16, 0xFFFFFFFFu);
        if (!bits)
            return std::nullopt;
        return static_cast<int32_t>(*bits);
    }
    bool negative = false;
    if (view.startsWith(QLatin1Char('-')) || view.startsWith(QLatin1Char('+'))) {
        negative = view.front() == QLatin1Char('-');
        view = view.mid(1);
    }
    const auto magnitude = ParseDigits(view, 10, negative ? 0x80000000u : 0x7FFFFFFFu);
    if (!magnitude)
        return std::nullopt;
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(*magnitude)) : static_cast<int32_t>(*magnitude);
}

struct TIniFile::TImpl {
    // CSimpleIniA compares section and key names without regard to case.
    CSimpleIniA Ini{/*utf8*/ true, /*multiKey*/ false, /*multiLine*/ false};
};

TIniFile::TIniFile(QString fileName)
    : FFileName(std::move(fileName))
    , FImpl(std::make_unique<TImpl>())
{
    FImpl->Ini.SetSpaces(false);
    // Quoting keeps a value's leading and trailing blanks on the way through the file.
    FImpl->Ini.SetQuotes(true);

    const QFileInfo info(FFileName);
    if (!info.exists())
        return;
    // A FIFO or device would block or never end; only plain files are settings.
    if (!info.isFile()) {
        Fail(QStringLiteral("it is not a regular file"));
        return;
    }
    if (info.size() > MaxIniFileSize) {
        Fail(QStringLiteral("it is larger than %1 bytes").arg(MaxIniFileSize));
        return;
    }
    QFile file(FFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        Fail(file.errorString());
        return;
    }
    // Read no more than the limit, whatever the file grew to since.
    const QByteArray data = file.read(MaxIniFileSize + 1);
    if (file.error() != QFileDevice::NoError) {
        Fail(file.errorString());
        return;
    }
    if (data.size() > MaxIniFileSize) {
        Fail(QStringLiteral("it is larger than %1 bytes").arg(MaxIniFileSize));
        return;
    }
    Load(data);
}

TIniFile::TIniFile(QString fileName, const QByteArray& content)
    : FFileName(std::move(fileName))
    , FImpl(std::make_unique<TImpl>())
{
    FImpl->Ini.SetSpaces(false);
    FImpl->Ini.SetQuotes(true);
    Load(content);
}

void TIniFile::Load(const QByteArray& data)
{
    if (const QString problem = FormatProblem(data); !problem.isEmpty()) {
        Fail(problem);
        return;
    }
    if (FImpl->Ini.LoadData(data.constData(), static_cast<size_t>(data.size())) < 0)
        Fail(QStringLiteral("it could not be parsed"));
}

void TIniFile::Fail(QString problem)
{
    FImpl->Ini.Reset();
    FReadFailed = true;
    FProblem = std::move(problem);
    qCWarning(lcIniFile).noquote() << "Settings file" << FFileName << "not used:" << FProblem;
}

TIniFile::~TIniFile() = default;

std::optional<QString> TIniFile::ReadString(const QString& section, const QString& key) const
{
    const char* value = FImpl->Ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), nullptr);
    if (!value)
        return std::nullopt;
    return QString::fromUtf8(value).left(MaxTextLength);
}

std::optional<int32_t> TIniFile::ReadInteger(const QString& section, const QString& key) const
{
    const auto text = ReadString(section, key);
    return text ? ParseIniInteger(*text) : std::nullopt;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    CheckSection(section);
    CheckKey(key);
    CheckValue(value);
    if (FImpl->Ini.SetValue(section.toUtf8().constData(), key.toUtf8().constData(), value.toUtf8().constData()) < 0)
        throw std::bad_alloc();
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int32_t value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::UpdateFile()
{
    if (FReadFailed)
        throw EIniWriteError(FFileName, QStringLiteral("%1; it is left unchanged").arg(FProblem));
    std::string text;
    if (FImpl->Ini.Save(text) < 0)
        throw EIniWriteError(FFileName);
    // Keys of the unnamed section are saved first, without a header line; "[]"
    // keeps them in their own section for readers that start without one.
    if (FImpl->Ini.GetSectionSize("") > 0)
        text.insert(0, "[]\n");
    const auto size = static_cast<qint64>(text.size());
    QSaveFile file(FFileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EIniWriteError(FFileName);
    // QSaveFile takes a short write (disk full, file size limit) for success, so
    // the temporary file's real size decides before it replaces the old file.
    if (file.write(text.data(), size) != size || !file.flush() || file.size() != size) {
        file.cancelWriting();
        throw EIniWriteError(FFileName);
    }
    if (!file.commit())
        throw EIniWriteError(FFileName);
}

} // namespace pyralo
