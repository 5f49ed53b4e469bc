/*
 * Runs the meter and generator commands and turns their outcome into an exit status.
 * RunStationCommand sends the command words through Split, picks a handler by the words that
 * remain, and maps exceptions to a status, so a handler reports failure by throwing and writes
 * only results to out. The meter is read through signals inside a local event loop, while the
 * generator is driven by direct calls.
 */
#include "StationCommands.h"

#include "AgilentConnection.h"
#include "AgilentMeters.h"
#include "AppPaths.h"
#include "HidDevices.h"
#include "HidTransport.h"
#include "VGWords.h"
#include "dmVG.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

using namespace pyralo::agilent;

namespace pyralo::cli {

namespace {

// For an operation that failed although the command line was well formed. It reaches the
// std::exception handler of RunStationCommand, which prints the message without the usage text and
// returns 1.
class EStationFailure : public std::runtime_error {
public:
    explicit EStationFailure(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Meant for an array or an object: a plain number or string would go through toObject() and print
// as {}.
void PrintJson(QTextStream& out, const QJsonValue& value) {
    out << (value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject()))
               .toJson(QJsonDocument::Compact)
        << '\n';
}

// The arguments after the command words, with --json and one valued option.
struct TArguments {
    // Keeps the leading "meter" or "generator", so the subcommand is Words[1] and a first operand
    // is Words[2].
    QStringList Words;
    bool Json = false;
    QString Meter;
    QString MetersFile;
};

TArguments Split(const TCliOptions& o) {
    TArguments a;
    // JSON output can be asked for by the option already parsed or by a --json still standing
    // among the command words.
    a.Json = o.Json;
    const QStringList& c = o.Command;
    for (qsizetype i = 0; i < c.size(); ++i) {
        if (c[i] == QLatin1String("--json")) {
            a.Json = true;
        } else if (c[i] == QLatin1String("--meter") || c[i] == QLatin1String("--meters")) {
            if (i + 1 >= c.size())
                throw EUsageError(c[i].toStdString() + " needs a value");
            QString& target = c[i] == QLatin1String("--meter") ? a.Meter : a.MetersFile;
            // The next word is taken as it stands, even if it starts with "--", and a repeated
            // option replaces the earlier value. "meter read --meter h:1" leaves the words meter
            // and read, with h:1 in Meter.
            target = c[++i];
        } else if (c[i].startsWith(QLatin1String("--"))) {
            throw EUsageError("unknown option " + c[i].toStdString());
        } else {
            // Only a double dash marks an option, so the voltage in "generator set -0.5" stays a
            // word.
            a.Words << c[i];
        }
    }
    return a;
}

void MeterList(const TArguments& a, QTextStream& out, QTextStream& err) {
    // The list belongs to the administrator's folder; a file may be named for tests and scripts.
    const TAgilentList list = a.MetersFile.isEmpty() ? ReadAgilentList(SystemConfigPath())
                                                     : ReadAgilentFile(a.MetersFile);
    // An absent file is a failure. A file that was found but yields no meters is not: it prints []
    // as JSON, or nothing as text.
    if (!list.FileFound)
        throw EStationFailure(list.Problem());
    if (a.Json) {
        QJsonArray meters;
        for (const TAgilent& m : list.Meters)
            meters.append(QJsonObject{{"serial", m.SerialNumber},
                                      {"host", m.Hostname},
                                      {"port", m.Port},
                                      {"calcertificate", m.CalibrationDocument}});
        PrintJson(out, meters);
        return;
    }
    for (const TAgilent& m : list.Meters)
        out << m.SerialNumber << '\t' << m.Hostname << ':' << m.Port << '\t' << m.CalibrationDocument << '\n';
    (void)err;
}

void MeterRead(const TArguments& a, QTextStream& out) {
    if (a.Meter.isEmpty())
        throw EUsageError("meter read needs --meter HOST[:PORT]");
    TAgilent meter;
    try {
        meter = ParseMeterAddress(a.Meter);
    } catch (const std::invalid_argument& e) {
        // Rethrown as a usage error so that a malformed address gives status 2; left alone it
        // would count as a failed operation and give 1.
        throw EUsageError(e.what());
    }
    TAgilentConnection link;
    // Declared after link and so destroyed before it. As the context object of the connections
    // below, it takes them along, and signals sent while link is being destroyed no longer reach
    // lambdas whose captured locals are gone.
    QEventLoop loop;
    std::optional<double> reading;
    QString failure;
    // Being connected only starts the query. Each outcome handled here and below sets either
    // reading or failure and then quits the loop; a new outcome that forgets to quit would leave
    // the command waiting in exec().
    QObject::connect(&link, &TAgilentConnection::StateChanged, &loop, [&](TConnectionState s) {
        if (s == csConnected) {
            link.Query(tamDCVoltage);
        } else if (s == csConnectFailed) {
            failure = ConnectionStateText(s);
            loop.quit();
        }
    });
    QObject::connect(&link, &TAgilentConnection::QueryAnswered, &loop, [&](TAgilentMeasurementType, double v) {
        reading = v;
        loop.quit();
    });
    QObject::connect(&link, &TAgilentConnection::QueryRefused, &loop, [&](const QString& m) {
        failure = m;
        loop.quit();
    });
    // Blank lines or an endless echo do not keep it waiting: one deadline.
    QObject::connect(&link, &TAgilentConnection::QueryTimedOut, &loop, [&] {
        failure = QStringLiteral("No reading from the meter within %1 s (%2).")
                      .arg(MeterReadTimeoutMs / 1000)
                      .arg(AgilentStatusText(htNoContact));
        loop.quit();
    });
    QObject::connect(&link, &TAgilentConnection::QueryLost, &loop, [&] {
        failure = AgilentStatusText(htUnexpectedDisconnect);
        loop.quit();
    });
    link.Connect(meter.Hostname, meter.Port);
    loop.exec();
    link.Disconnect();
    // Tests whether a value arrived, not the value itself, so a reading of 0.0 is a valid result.
    if (!reading)
        throw EStationFailure(failure);
    if (a.Json)
        PrintJson(out, QJsonObject{{"millivolts", *reading}});
    else
        out << QString::number(*reading, 'f', 6) << " mV\n";
}

// An enumeration without a result and one without a match both give an empty list. The ids are
// compared again here, so a device with other ids is left out whatever the enumerator returns.
QList<THidDeviceInfo> Generators(const QString& spec) {
    QList<THidDeviceInfo> found;
    if (const auto devices = MakeHidEnumeratorFor(spec, VG_VENDOR_ID, VG_PRODUCT_ID)->Enumerate())
        for (const THidDeviceInfo& d : *devices)
            if (d.VendorId == VG_VENDOR_ID && d.ProductId == VG_PRODUCT_ID)
                found.append(d);
    return found;
}

// The subcommand and its operands are checked before the generator is looked for, so a bad voltage
// is a usage error even with nothing plugged in. "list" returns before that search: finding no
// device is an empty list and status 0, whereas the other subcommands fail.
void GeneratorCommand(const TArguments& a, QTextStream& out) {
    const QString spec = GeneratorTransportSpec();
    const QString& what = a.Words.value(1);
    if (what == QLatin1String("list") && a.Words.size() == 2) {
        const QList<THidDeviceInfo> found = Generators(spec);
        if (a.Json) {
            QJsonArray paths;
            for (const THidDeviceInfo& d : found)
                paths.append(d.DevicePath);
            PrintJson(out, paths);
        } else {
            for (const THidDeviceInfo& d : found)
                out << d.DevicePath << '\n';
        }
        return;
    }
    float volts = 0;
    if (what == QLatin1String("set")) {
        bool ok = false;
        // '.' as decimal separator whatever the locale.
        volts = a.Words.value(2).toFloat(&ok);
        // A missing voltage arrives as an empty string, which toFloat rejects, so "generator set"
        // alone ends here as well, as does "generator set 1.2 3" by its word count.
        if (!ok || a.Words.size() != 3)
            throw EUsageError("generator set takes a voltage in volts, for example 1.2");
    } else if (!((what == QLatin1String("init") || what == QLatin1String("on") || what == QLatin1String("off")) &&
                 a.Words.size() == 2)) {
        throw EUsageError("generator takes list, init, set VOLTS, on or off");
    }
    if (Generators(spec).isEmpty())
        throw EStationFailure(QStringLiteral("No voltage generator found (USB 07A0:1025)."));
    TVGData vg(spec, MakeHidEnumeratorFor(spec, VG_VENDOR_ID, VG_PRODUCT_ID));
    // Whatever vg would ask the operator is dropped here, so the command does not wait for an
    // answer.
    vg.AskOperator = [](const QString&) {};
    if (what == QLatin1String("init")) {
        vg.FindVG(); // opens and configures
        if (!vg.Open())
            throw EStationFailure(QStringLiteral("The voltage generator could not be initialised."));
        out << "Voltage generator initialised\n";
        return;
    }
    // The bridge keeps what "init" set; these only open it.
    vg.UseOpenBridge();
    // The check above let only "set", "on" and "off" get this far, so in the else branch anything
    // but "on" means "off". These three print nothing; success shows in the exit status alone.
    if (what == QLatin1String("set"))
        vg.SetAmplitude(volts);
    else
        vg.Enable(what == QLatin1String("on"));
}

} // namespace

// Claims a command by its first word only, so "meter foo" also comes to RunStationCommand and is
// reported there as unknown.
bool IsStationCommand(const TCliOptions& o) {
    const QString& name = o.Command.value(0);
    return name == QLatin1String("meter") || name == QLatin1String("generator");
}

int RunStationCommand(const TCliOptions& o, QTextStream& out, QTextStream& err) {
    try {
        const TArguments a = Split(o);
        const QString& name = a.Words.value(0);
        const QString& what = a.Words.value(1);
        // The word count of the meter commands is checked here, that of the generator commands in
        // GeneratorCommand, since "set" takes a third word.
        if (name == QLatin1String("meter") && what == QLatin1String("list") && a.Words.size() == 2)
            MeterList(a, out, err);
        else if (name == QLatin1String("meter") && what == QLatin1String("read") && a.Words.size() == 2)
            MeterRead(a, out);
        else if (name == QLatin1String("generator"))
            GeneratorCommand(a, out);
        else
            throw EUsageError("unknown command '" + o.Command.join(' ').toStdString() + "'");
        out.flush();
        return 0;
    } catch (const EUsageError& e) {
        err << "pyralo2-cli: " << e.what() << '\n' << USAGE;
        return 2;
    } catch (const std::exception& e) {
        err << e.what() << '\n';
        return 1;
    }
}

} // namespace pyralo::cli
