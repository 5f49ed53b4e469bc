// pyralo2-cli's meter and generator commands as a script would use them, against
// the simulator programs: the generator's output reaches the meter through the
// bench file, and every failure exits 1 with its message.
#include "WaitFor.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct CliResult {
    int exitCode;
    QString out;
    QString err;
};

class StationCli : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Bench() const { return dir.filePath("bench"); }

    // Starts a simulator program and returns the first line it prints.
    QString Start(QProcess& p, const char* program, const QStringList& args) {
        p.start(QString::fromLatin1(program), args);
        EXPECT_TRUE(p.waitForStarted(10000));
        while (!p.canReadLine())
            if (!p.waitForReadyRead(20000))
                return QString();
        return QString::fromLocal8Bit(p.readLine()).trimmed();
    }

    CliResult Cli(const QStringList& args, const QString& generator = QString()) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("PYRALO_GENERATOR");
        if (!generator.isEmpty())
            env.insert("PYRALO_GENERATOR", generator);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PYRALO_CLI_PATH), args);
        p.waitForFinished(60000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    ~StationCli() override {
        for (QProcess* p : {&meter, &vg}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000))
                    p->kill();
                p->waitForFinished(2000);
            }
        }
    }
    QProcess meter;
    QProcess vg;
};

QJsonDocument Json(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()); }

// A meter that misbehaves on its text port, scripted on loopback TCP in the
// test's own event loop: it echoes, and then floods with blank lines or with its
// echo, as fast as the client takes them.
class TFloodingMeter : public QObject {
public:
    enum TFlood { BlankLines, Echoes, BlankLinesFromTheStart };
    explicit TFloodingMeter(TFlood flood) : FFlood(flood) {
        FServer.listen(QHostAddress::LocalHost);
        connect(&FServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = FServer.nextPendingConnection()) {
                connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
                if (FFlood == BlankLinesFromTheStart)
                    Flood(client, "\r\n");
                connect(client, &QTcpSocket::readyRead, client, [this, client] {
                    while (client->canReadLine()) {
                        const QByteArray line = client->readLine().trimmed();
                        client->write(line + "\r\n");
                        if (line == "MEAS:VOLT:DC?" && FFlood != BlankLinesFromTheStart)
                            Flood(client, FFlood == Echoes ? line + "\r\n" : QByteArray("\r\n"));
                    }
                });
            }
        });
    }
    quint16 Port() const { return FServer.serverPort(); }
    qint64 Sent() const { return FSent; }

private:
    // Keeps about 256 KB on its way: as much as the client will read.
    void Flood(QTcpSocket* client, const QByteArray& unit) {
        const QByteArray chunk = unit.repeated((64 * 1024) / unit.size());
        const auto topUp = [this, client, chunk] {
            while (client->state() == QAbstractSocket::ConnectedState &&
                   client->bytesToWrite() < 256 * 1024)
                FSent += client->write(chunk);
        };
        connect(client, &QTcpSocket::bytesWritten, client, topUp);
        topUp();
    }

    QTcpServer FServer;
    TFlood FFlood;
    qint64 FSent = 0;
};

// Peak resident memory of a running process in MB (VmHWM); -1 once it is gone.
int PeakMegabytes(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return static_cast<int>(line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024);
    return -1;
}

} // namespace

// The meters the station is built for greet as a client connects; the greeting
// is no reading.
TEST_F(StationCli, AMeterThatGreetsIsRead) {
    const QString port = Start(meter, PYRALO_METER_SIM_PATH,
                               {"--volts", "1.25", "--greeting", "Welcome to the reference meter"});
    ASSERT_FALSE(port.isEmpty());
    for (int i = 0; i < 5; ++i) {
        const CliResult r = Cli({"meter", "read", "--meter", "127.0.0.1:" + port});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, "1250.000000 mV\n");
    }
}

// Blank lines or an echo without end: `meter read` gives up at its deadline with a
// message that says so, and its memory stays small however much the meter sends.
TEST_F(StationCli, AFloodingMeterEndsAtTheDeadlineInBoundedMemory) {
    const struct {
        const char* name;
        TFloodingMeter::TFlood flood;
    } cases[] = {
        {"blank lines after the echo", TFloodingMeter::BlankLines},
        {"the echo again and again", TFloodingMeter::Echoes},
        {"blank lines from the connect on", TFloodingMeter::BlankLinesFromTheStart},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFloodingMeter flooding(c.flood);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The sanitizer's quarantine would otherwise hold freed buffers by the hundred MB.
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":quarantine_size_mb=8");
        p.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        p.start(QStringLiteral(PYRALO_CLI_PATH),
                {"meter", "read", "--meter", QStringLiteral("127.0.0.1:%1").arg(flooding.Port())});
        ASSERT_TRUE(p.waitForStarted(10000));
        int peak = 0;
        // Generous: the deadline is 5 s; a client without one runs on for ever.
        const bool ended = pyralo::test::WaitFor(
            [&] {
                peak = std::max(peak, PeakMegabytes(p.processId()));
                return p.state() == QProcess::NotRunning;
            },
            40000);
        if (!ended) {
            p.kill();
            p.waitForFinished(5000);
        }
        ASSERT_TRUE(ended) << "still running after " << clock.elapsed() << " ms";
        EXPECT_EQ(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(err, "No reading from the meter within 5 s (No contact).\n");
        // A few MB of blank lines came, not a few lines.
        EXPECT_GT(flooding.Sent(), 4 << 20);
        EXPECT_LT(peak, 300) << "MB at the peak";
    }
}

TEST_F(StationCli, GeneratorDrivesTheMeterThroughTheBench) {
    const QString transport = Start(vg, PYRALO_VG_SIM_PATH, {"--socket", dir.filePath("vg"), "--bench-file", Bench()});
    ASSERT_EQ(transport, "unix:" + dir.filePath("vg"));
    const QString port = Start(meter, PYRALO_METER_SIM_PATH, {"--bench-file", Bench()});
    ASSERT_FALSE(port.isEmpty());

    auto r = Cli({"generator", "list", "--json"}, transport);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(Json(r.out).array(), QJsonArray{transport});
    for (const QStringList& step : {QStringList{"generator", "init"}, QStringList{"generator", "set", "1.2"},
                                    QStringList{"generator", "on"}}) {
        r = Cli(step, transport);
        ASSERT_EQ(r.exitCode, 0) << step.join(' ').toStdString() << ": " << r.err.toStdString();
    }
    r = Cli({"meter", "read", "--meter", "127.0.0.1:" + port, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Code BE84CB of the converter: 12485835 * 1.61244 / 2^24 V.
    EXPECT_NEAR(Json(r.out).object()["millivolts"].toDouble(), 1200.00004, 1e-4) << r.out.toStdString();

    r = Cli({"generator", "off"}, transport);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = Cli({"meter", "read", "--meter", "127.0.0.1:" + port});
    EXPECT_EQ(r.out, "0.000000 mV\n");
}

TEST_F(StationCli, FailuresExitOneWithTheirMessage) {
    const QString port = Start(meter, PYRALO_METER_SIM_PATH, {"--volts", "1", "--overload"});
    const struct {
        QStringList args;
        QString generator;
        int exitCode;
        const char* message;
    } cases[] = {
        {{"meter", "read", "--meter", "127.0.0.1:" + port}, {}, 1, "The meter reports an overload."},
        {{"generator", "set", "1.7"}, "unix:" + dir.filePath("vg-absent"), 1, "No voltage generator found (USB 07A0:1025)."},
        {{"meter", "list", "--meters", dir.filePath("Agilent.ini")}, {}, 1, "not found."},
        {{"meter", "read"}, {}, 2, "meter read needs --meter HOST[:PORT]"},
        {{"generator", "set", "1,2"}, {}, 2, "generator set takes a voltage in volts"},
    };
    for (const auto& c : cases) {
        const CliResult r = Cli(c.args, c.generator);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.message))) << r.err.toStdString();
    }
}

TEST_F(StationCli, RefusedAmplitudeExitsOne) {
    const QString transport = Start(vg, PYRALO_VG_SIM_PATH, {"--socket", dir.filePath("vg")});
    const CliResult r = Cli({"generator", "set", "1.7"}, transport);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("out of the generator's range")) << r.err.toStdString();
}

TEST_F(StationCli, MeterListFromAFile) {
    QFile f(dir.filePath("Agilent.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[AGILENT]\nmeters=MY1,MY2\n[MY1]\ndnsname=meter1.lab\ncalcertificate=CAL-1\n[MY2]\ndnsname=127.0.0.1\nport=6000\n");
    f.close();
    const CliResult r = Cli({"--json", "meter", "list", "--meters", f.fileName()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray meters = Json(r.out).array();
    ASSERT_EQ(meters.size(), 2);
    EXPECT_EQ(meters[0].toObject()["host"].toString(), "meter1.lab");
    EXPECT_EQ(meters[0].toObject()["calcertificate"].toString(), "CAL-1");
    EXPECT_EQ(meters[0].toObject()["port"].toInt(), 5024);
    EXPECT_EQ(meters[1].toObject()["port"].toInt(), 6000);
}

TEST_F(StationCli, DeadMeterFailsToConnect) {
    // A port nothing listens on (taken from a simulator that is gone again).
    QProcess gone;
    const QString port = Start(gone, PYRALO_METER_SIM_PATH, {});
    gone.kill();
    gone.waitForFinished(5000);
    const CliResult r = Cli({"meter", "read", "--meter", "127.0.0.1:" + port});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Connect FAILED\n");
}

// doctor names the generator and whether its node may be opened, and says plainly
// when there is none; the meters file is reported by its fixed place.
TEST_F(StationCli, DoctorReportsTheGeneratorAndTheMetersFile) {
    const QString transport = Start(vg, PYRALO_VG_SIM_PATH, {"--socket", dir.filePath("vg"), "--bench-file", Bench()});
    ASSERT_EQ(transport, "unix:" + dir.filePath("vg"));
    auto r = Cli({"--json", "doctor"}, transport);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QJsonObject generator = Json(r.out).object()["generator"].toObject();
    EXPECT_TRUE(generator["ok"].toBool()) << r.out.toStdString();
    EXPECT_EQ(generator["text"].toString(), "Voltage generator at " + transport + "; you may open it.");

    r = Cli({"--json", "doctor"}, "unix:" + dir.filePath("nobody-listens"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    generator = Json(r.out).object()["generator"].toObject();
    EXPECT_FALSE(generator["ok"].toBool());
    EXPECT_TRUE(generator["text"].toString().startsWith("No voltage generator (USB 07A0:1025)")) << r.out.toStdString();

    const QJsonObject meters = Json(r.out).object()["meters"].toObject();
    ASSERT_TRUE(meters.contains("ok")) << r.out.toStdString();
    if (!QFile::exists("/etc/pyralo/Agilent.ini")) {
        EXPECT_FALSE(meters["ok"].toBool());
        EXPECT_EQ(meters["text"].toString(),
                  "No multimeter list: /etc/pyralo/Agilent.ini does not exist (see the README's calibration "
                  "station section).");
    }
}
