// pyralo-link-soak: many sensor-table transactions against the simulator while a
// share of the replies comes after its time-out. Every answer is checked against
// the row that was asked for, so a late reply taken for the next answer shows up
// as a wrong answer. Exit status 0 only with no wrong answers and no other faults.
//
//   pyralo-link-soak [--count N] [--late-percent P] [--seed S] [--sim PATH] [--state FILE]
#include "dmComms.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTextStream>

#include <cstdio>
#include <stdexcept>
#include <map>
#include <random>

using namespace pyralo;

namespace {

struct TSoakOptions {
    int Count = 10000;
    int LatePercent = 5;
    unsigned Seed = 1;
    QString Sim;
    QString State = QStringLiteral(PYRALO_DEMO_STATE);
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
        else
            throw std::invalid_argument("unknown option " + name.toStdString());
        if (!ok || o.Count < 1 || o.LatePercent < 0 || o.LatePercent > 100)
            throw std::invalid_argument("bad value for " + name.toStdString());
    }
    return o;
}

QString ModelText(const TAnalogSensorDefinition& row) {
    return QString::fromLatin1(reinterpret_cast<const char*>(row.Model.data()),
                               static_cast<qsizetype>(qstrnlen(reinterpret_cast<const char*>(row.Model.data()),
                                                               row.Model.size())));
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

    // Requests are numbered from 1 by the simulator. The first pass reads every
    // row on time and gives the expected answers; late replies come after it.
    constexpr int Rows = 6;
    std::mt19937 rng(options.Seed);
    std::map<int, int> lateBy; // request number -> delay in ms
    QStringList simArgs{QStringLiteral("--state"), options.State, QStringLiteral("--exit-on-stdin-eof")};
    const int timeOut = Cmd::GetAnalogSensorTableRow.TimeOut;
    for (int request = Rows + 1; request <= Rows + options.Count; ++request)
        if (static_cast<int>(rng() % 100) < options.LatePercent) {
            // Past the time-out, within the link's quiet interval.
            lateBy[request] = timeOut + 50 + static_cast<int>(rng() % 200);
            simArgs << QStringLiteral("--delay-reply") << QStringLiteral("%1:%2").arg(request).arg(lateBy[request]);
        }

    QProcess sim;
    sim.start(options.Sim, simArgs);
    if (!sim.waitForStarted() || !sim.waitForReadyRead(10000)) {
        std::fprintf(stderr, "pyralo-link-soak: cannot start %s\n", qPrintable(options.Sim));
        return 1;
    }
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();

    TCommsData link;
    link.SetPortName(device);
    link.Connect();
    if (!link.Connected()) {
        std::fprintf(stderr, "pyralo-link-soak: cannot open %s\n", qPrintable(device));
        return 1;
    }
    QStringList expected;
    for (int row = 0; row < Rows; ++row)
        expected << ModelText(link.GetAnalogSensorTableRow(row));

    QElapsedTimer clock;
    clock.start();
    int wrong = 0, timedOut = 0, otherFailures = 0;
    for (int i = 0; i < options.Count; ++i) {
        const int request = Rows + 1 + i;
        const int row = i % Rows;
        try {
            const QString got = ModelText(link.GetAnalogSensorTableRow(row));
            if (got != expected[row]) {
                ++wrong;
                out << "wrong answer: asked row " << row << ", got " << got << '\n';
            }
        } catch (const EConnectionException& e) {
            if (lateBy.count(request)) {
                ++timedOut;
            } else {
                ++otherFailures;
                out << "request " << request << " failed: " << e.Message() << '\n';
            }
        }
    }
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    out << "transactions: " << options.Count << ", delayed past the time-out: " << lateBy.size()
        << ", timed out: " << timedOut << ", wrong answers: " << wrong
        << ", late replies discarded: " << link.DiscardedReplies() << ", other failures: " << otherFailures
        << ", seconds: " << QString::number(seconds, 'f', 1) << '\n';
    out.flush();
    link.Disconnect();
    sim.closeWriteChannel();
    sim.waitForFinished(5000);
    return wrong == 0 && otherFailures == 0 ? 0 : 1;
}
