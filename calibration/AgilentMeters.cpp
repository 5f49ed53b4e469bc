/*
 * Turns settings text into meter records, and records and states into display text.
 * ReadAgilentFile takes the split "meters" value and uses each item as the name of the section
 * holding that meter's details, so list entries and section names have to agree. ParseMeterAddress
 * builds the same record from a single typed address. The two treat a bad port differently: the
 * file reader falls back to the default, the address parser throws.
 */
#include "AgilentMeters.h"

#include "AgilentTypes.h"
#include "IniFile.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

using namespace pyralo::agilent;

namespace pyralo {

QString TAgilentList::Problem() const {
    return FileFound ? QString() : FileName + QStringLiteral(" not found.");
}

// One pass over the characters, with current collecting the item and itemStarted telling whether
// there is one to close. Quotes may open in the middle of an item, so ab"c d" gives the single
// item abc d. A quote that is never closed takes in the rest of the text.
QStringList SplitMeterList(const QString& value) {
    QStringList items;
    QString current;
    bool inQuotes = false;
    bool itemStarted = false;
    auto finish = [&] {
        if (itemStarted)
            items.append(current);
        current.clear();
        itemStarted = false;
    };
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                // A doubled quote inside quotes stands for one quote.
                if (i + 1 < value.size() && value[i + 1] == QLatin1Char('"')) {
                    current += c;
                    // Steps over the second quote, which would otherwise be taken for the closing
                    // one.
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"')) {
            inQuotes = true;
            itemStarted = true;
        } else if (c == QLatin1Char(',')) {
            // A comma closes an item even where none was begun: "A , B" is collected as A, an
            // empty item and B, and the loop at the end drops the empty one.
            itemStarted = true;
            finish();
        } else if (c.isSpace()) {
            finish();
        } else {
            current += c;
            itemStarted = true;
        }
    }
    finish();
    // Blanks around commas separate nothing.
    QStringList result;
    for (const QString& item : items)
        if (!item.isEmpty())
            result.append(item);
    return result;
}

TAgilentList ReadAgilentList(const QString& folder) {
    return ReadAgilentFile(QDir(folder).filePath(QString::fromLatin1(AgilentFileName)));
}

TAgilentList ReadAgilentFile(const QString& fileName) {
    TAgilentList list;
    list.FileName = fileName;
    list.FileFound = QFileInfo(list.FileName).isFile();
    if (!list.FileFound)
        return list;
    const TIniFile ini(list.FileName);
    const QString meters = ini.ReadString(QStringLiteral("AGILENT"), QStringLiteral("meters")).value_or(QString());
    for (const QString& serial : SplitMeterList(meters)) {
        TAgilent meter;
        meter.SerialNumber = serial;
        meter.Hostname = ini.ReadString(serial, QStringLiteral("dnsname")).value_or(QString());
        meter.CalibrationDocument = ini.ReadString(serial, QStringLiteral("calcertificate")).value_or(QString());
        const auto port = ini.ReadInteger(serial, QStringLiteral("port"));
        // The range is tested before the cast because quint16 would wrap: 70000 would become port
        // 4464. A missing or out-of-range port gives the default instead, and the meter stays in
        // the list.
        meter.Port = (port && *port > 0 && *port < 65536) ? static_cast<quint16>(*port) : DefaultMeterPort;
        list.Meters.append(meter);
    }
    return list;
}

TAgilent ParseMeterAddress(const QString& text) {
    TAgilent meter;
    QString host = text.trimmed();
    QString port;
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        if (close < 0)
            throw std::invalid_argument("unclosed '[' in meter address");
        // For "[fe80::1]:5025" close is 8, so port becomes ":5025" and host "fe80::1"; the colon
        // goes last, once it has been checked.
        port = host.mid(close + 1);
        host = host.mid(1, close - 1);
        if (!port.isEmpty() && !port.startsWith(QLatin1Char(':')))
            throw std::invalid_argument("expected ':' after ']' in meter address");
        port = port.mid(1);
    } else if (host.count(QLatin1Char(':')) == 1) {
        // Only a single colon separates a port. A bare IPv6 address has at least two and is kept
        // whole as the host, with the default port.
        port = host.section(QLatin1Char(':'), 1);
        host = host.section(QLatin1Char(':'), 0, 0);
    }
    if (host.isEmpty())
        throw std::invalid_argument("meter address has no host");
    meter.Hostname = host;
    // An address carries no serial number, so the host stands in and the selector line shows it
    // twice.
    meter.SerialNumber = host;
    if (!port.isEmpty()) {
        bool ok = false;
        // An empty port, as in "host:", never gets here and keeps the default.
        const uint value = port.toUInt(&ok);
        if (!ok || value == 0 || value > 65535)
            throw std::invalid_argument("meter port must be 1 to 65535");
        meter.Port = static_cast<quint16>(value);
    }
    return meter;
}

QString AgilentSelectorLine(const TAgilent& meter) {
    return meter.Hostname + QStringLiteral(" (") + meter.SerialNumber + QLatin1Char(')');
}

QString ConnectionStateText(TConnectionState state) {
    switch (state) {
    case csConnecting: return QStringLiteral("Connecting...");
    case csConnectFailed: return QStringLiteral("Connect FAILED");
    case csConnected: return QStringLiteral("Connected");
    case csDisConnecting: return QStringLiteral("Disconnecting...");
    case csDisconnected: return QStringLiteral("Disconnected");
    }
    return QString();
}

QString AgilentStatusText(TAgilentStatus status) {
    switch (status) {
    case htIdle: return QStringLiteral("Idle");
    case htReading: return QStringLiteral("Reading");
    case htNoContact: return QStringLiteral("No contact");
    case htUnexpectedDisconnect: return QStringLiteral("Disconnected");
    }
    return QString();
}

} // namespace pyralo
