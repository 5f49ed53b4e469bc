/*
 * Overlays values from INI text on a set the caller passes in. The set travels by value, so an
 * early return hands it back as it came, and a line that cannot be used changes nothing.
 */
#include "LinkSecrets.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <limits>

namespace pyralo {
namespace {

// Leaves out unchanged unless the whole trimmed text is a number that fits T. For a 16-bit T,
// 0x1FFFF is 131071, above 65535, and is ignored; 010 is decimal ten, not octal.
template <typename T> void readValue(const QString& text, T& out) {
    bool ok = false;
    const QString v = text.trimmed();
    const qulonglong n = v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                             ? v.mid(2).toULongLong(&ok, 16)
                             : v.toULongLong(&ok, 10);
    if (ok && n <= std::numeric_limits<T>::max())
        out = static_cast<T>(n);
}

} // namespace

TLinkSecrets LoadLinkSecrets(const QString& iniPath, TLinkSecrets s) {
    QFile f(iniPath);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return s;
    // Reads at most 1 MiB; later content is ignored.
    return ParseLinkSecrets(f.read(1 << 20), s);
}

TLinkSecrets ParseLinkSecrets(const QByteArray& iniText, TLinkSecrets s) {
    // A tiny reader on purpose: this library stays free of the settings store.
    // A NUL would cut a value short and so change it: no guard from such a file.
    if (iniText.contains('\0'))
        return s;
    QTextStream in(iniText);
    bool inSection = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith('[')) {
            inSection = line.compare(QLatin1String("[Instrument]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        // Skips lines without an equals sign (-1) or without a key (0).
        if (!inSection || eq <= 0)
            continue;
        // Lower-cased, so the names compared below must be lower case. A repeated key wins if its
        // value is valid.
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1);
        if (key == QLatin1String("eraseguard"))
            readValue(value, s.EraseGuard);
        else if (key == QLatin1String("factoryaccessword"))
            readValue(value, s.FactoryAccessWord);
        else if (key == QLatin1String("calibrationaccessword"))
            readValue(value, s.CalibrationAccessWord);
        else if (key == QLatin1String("firmwarestartguard"))
            readValue(value, s.FirmwareStartGuard);
    }
    return s;
}

} // namespace pyralo
