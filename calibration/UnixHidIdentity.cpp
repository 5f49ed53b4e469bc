// The identity file of a simulated "unix:" HID device. Real devices answer these
// questions through the HID driver; a socket has no such side channel, and
// answering them on the report stream would mix them with input reports that a
// reader thread is waiting for. So the simulator leaves them beside its socket.
#include "HidTransport.h"

#include <QFile>
#include <QSaveFile>

namespace pyralo {

namespace {

std::optional<uint16_t> Hex16(const QString& text) {
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    if (!ok || value > 0xFFFF)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

// A line break inside a value would start a new key.
QString OneLine(QString text) { return text.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r')); }

} // namespace

QString UnixHidIdentityPath(const QString& socketPath) { return socketPath + QStringLiteral(".hid"); }

bool SaveUnixHidIdentity(const QString& socketPath, const THidIdentity& identity) {
    QString text;
    const auto hex = [](uint16_t v) { return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')); };
    text += QStringLiteral("vendor=%1\n").arg(hex(identity.Attributes.VendorId));
    text += QStringLiteral("product=%1\n").arg(hex(identity.Attributes.ProductId));
    text += QStringLiteral("version=%1\n").arg(hex(identity.Attributes.VersionNumber));
    text += QStringLiteral("manufacturer=%1\n").arg(OneLine(identity.Manufacturer));
    text += QStringLiteral("product-string=%1\n").arg(OneLine(identity.Product));
    text += QStringLiteral("serial=%1\n").arg(OneLine(identity.SerialNumber));
    for (const auto& [index, value] : identity.Indexed)
        text += QStringLiteral("string.%1=%2\n").arg(index).arg(OneLine(value));
    QSaveFile file(UnixHidIdentityPath(socketPath));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

std::optional<THidIdentity> LoadUnixHidIdentity(const QString& socketPath) {
    QFile file(UnixHidIdentityPath(socketPath));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ParseUnixHidIdentity(file.readAll());
}

std::optional<THidIdentity> ParseUnixHidIdentity(const QByteArray& text) {
    THidIdentity identity;
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = line.left(equals);
        const QString value = line.mid(equals + 1);
        if (key == QLatin1String("vendor") || key == QLatin1String("product") || key == QLatin1String("version")) {
            const auto number = Hex16(value);
            if (!number)
                return std::nullopt;
            (key == QLatin1String("vendor")    ? identity.Attributes.VendorId
             : key == QLatin1String("product") ? identity.Attributes.ProductId
                                               : identity.Attributes.VersionNumber) = *number;
        } else if (key == QLatin1String("manufacturer")) {
            identity.Manufacturer = value;
        } else if (key == QLatin1String("product-string")) {
            identity.Product = value;
        } else if (key == QLatin1String("serial")) {
            identity.SerialNumber = value;
        } else if (key.startsWith(QLatin1String("string."))) {
            bool ok = false;
            const int index = key.mid(7).toInt(&ok);
            // USB string indexes are one byte.
            if (ok && index >= 0 && index <= 255)
                identity.Indexed[index] = value;
        }
    }
    return identity;
}

} // namespace pyralo
