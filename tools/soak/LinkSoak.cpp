// pyralo-link-soak: many sensor-table transactions against the simulator while a
// share of the replies comes late, by one to three times the time-out. Every
// answer is checked against the row asked for, read from the simulator's state
// file, so a late reply taken for a later answer shows up as a wrong answer.
// Failures are fine as long as each is a time-out or a fence that was not
// answered. Exit status 0 only with no wrong answers and no other faults.
// --port posix runs the same protocol core over the POSIX tty that pyralo2-cli
// uses for its own link commands, instead of the Qt link (qt, the default).
//
//   pyralo-link-soak [--count N] [--late-percent P] [--seed S] [--sim PATH] [--state FILE]
//                    [--port qt|posix]
#include "dmComms.h"
#include "InstrumentState.h"
#include "PosixSerialPort.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

using namespace pyralo;

namespace {

struct TSoakOptions {
    int Count = 10000;
    int LatePercent = 5;
    unsigned Seed = 1;
    QString Sim;
    QString State = QStringLiteral(PYRALO_DEMO_STATE);
    bool Posix = false;
};

TSoakOptions ParseOptions(const QStringList& args) {
    TSoakOptions o;
    o.Sim = QCoreApplication::applicationDirPath() + QStringLiteral("/pyralo-sim");
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (i + 1 >= args.size())
            throw std::invalid_argument("every option takes a value");
        const QString& name = args[i];
        const QString value = args[++i];
        bool ok = true;
        if (name == QLatin1String("--count"))
            o.Count = value.toInt(&ok);
        else if (name == QLatin1String("--late-percent"))
            o.LatePercent = value.toInt(&ok);
        else if (name == QLatin1String("--seed"))
            o.Seed = value.toUInt(&ok);
        else if (name == QLatin1String("--sim"))
            o.Sim = value;
        else if (name == QLatin1String("--state"))
            o.State = value;
        else if (name == QLatin1String("--port"))
            ok = (o.Posix = value == QLatin1String("posix")) || value == QLatin1String("qt");
        else
            throw std::invalid_argument("unknown option " + name.toStdString());
        if (!ok || o.Count < 1 || o.LatePercent < 0 || o.LatePercent > 100)
            throw std::invalid_argument("bad value for " + name.toStdString());
    }
    return o;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    TSoakOptions options;
    try {
        options = ParseOptions(app.arguments());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pyralo-link-soak: %s\n", e.what());
        return 2;
    }

    TInstrumentState state;
    try {
        state = loadInstrumentState(options.State);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pyralo-link-soak: %s\n", e.what());
        return 2;
    }
    const int Rows = static_cast<int>(std::min<size_t>(6, state.SensorTable.size()));
    if (Rows == 0) {
        std::fprintf(stderr, "pyralo-link-soak: the state has no sensor table rows\n");
        return 2;
    }

    const int timeOut = Cmd::GetAnalogSensorTableRow.TimeOut;
    const QStringList simArgs{
        QStringLiteral("--state"),
        options.State,
        QStringLiteral("--exit-on-stdin-eof"),
        QStringLiteral("--late-replies"),
        QStringLiteral("%1:%2:%3").arg(options.LatePercent).arg(timeOut).arg(3 * timeOut),
        QStringLiteral("--late-seed"),
        QString::number(options.Seed)};
    QProcess sim;
    sim.start(options.Sim, simArgs);
    if (!sim.waitForStarted() || !sim.waitForReadyRead(10000)) {
        std::fprintf(stderr, "pyralo-link-soak: cannot start %s\n", qPrintable(options.Sim));
        return 1;
    }
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();

    // One of the two ports under the same protocol core.
    TCommsData link;
    std::unique_ptr<TPosixSerialPort> tty;
    std::unique_ptr<TLinkSession> session;
    if (options.Posix) {
        tty = TPosixSerialPort::Open(device.toStdString());
        if (tty) {
            session = std::make_unique<TLinkSession>(*tty);
            tty->Attach(*session);
        }
    } else {
        link.SetPortName(device);
        link.Connect();
    }
    if (options.Posix ? !tty : !link.Connected()) {
        std::fprintf(stderr, "pyralo-link-soak: cannot open %s\n", qPrintable(device));
        return 1;
    }
    const auto getRow = [&](int row) {
        return session ? session->GetAnalogSensorTableRow(row) : link.GetAnalogSensorTableRow(row);
    };

    const std::string timeOutMessage = Cmd::GetAnalogSensorTableRow.Message;
    const std::string fenceMessage = FenceFailedMessage;
    QElapsedTimer clock;
    clock.start();
    int right = 0, wrong = 0, timedOut = 0, fenceFailed = 0, otherFailures = 0;
    for (int i = 0; i < options.Count; ++i) {
        const int row = i % Rows;
        try {
            const TAnalogSensorDefinition got = getRow(row);
            if (got.toBytes() == state.SensorTable[static_cast<size_t>(row)].toBytes()) {
                ++right;
            } else {
                ++wrong;
                out << "wrong answer: asked row " << row << ", got " << textField(got.Model)
                    << '\n';
            }
        } catch (const std::runtime_error& e) {
            // The Qt link's EConnectionException and the core's ELinkFailure alike.
            if (e.what() == timeOutMessage) {
                ++timedOut;
            } else if (e.what() == fenceMessage) {
                ++fenceFailed;
            } else {
                ++otherFailures;
                out << "transaction " << i + 1 << " failed: " << e.what() << '\n';
            }
        }
    }
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    out << "transactions: " << options.Count << ", right: " << right << ", wrong: " << wrong
        << ", timed out: " << timedOut << ", fence unanswered: " << fenceFailed
        << ", late replies discarded: "
        << (session ? session->DiscardedReplies() : link.DiscardedReplies())
        << ", other failures: " << otherFailures
        << ", seconds: " << QString::number(seconds, 'f', 1) << '\n';
    out.flush();
    link.Disconnect();
    session.reset();
    tty.reset();
    sim.closeWriteChannel();
    sim.waitForFinished(5000);
    return wrong == 0 && otherFailures == 0 ? 0 : 1;
}
