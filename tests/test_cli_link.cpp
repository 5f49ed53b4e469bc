// The link commands through pyralo2-cli answer byte for byte as
// pyralo2-cli-full answers them: results, errors, usage texts and exit status.
// identity and clock are served by the entry program itself without Qt (over a
// POSIX tty and the link's Qt-free core); the dynamic loader's own log shows
// that no Qt library was loaded for them. Everything else, and whatever that
// path leaves to the Qt programs, goes to pyralo2-cli-link.
#include "LocalRecords.h"
#include "SimProcess.h"
#include "WaitFor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace pyralo;
using namespace pyralo::test;

namespace {

struct Answer {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    bool loadedQt = false; // only when the loader's log was asked for
};

QString besideEntry(const char* name) {
    return QFileInfo(QStringLiteral(PYRALO_CLI_PATH)).dir().filePath(QLatin1String(name));
}

QProcessEnvironment environment(const QProcessEnvironment& extra) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("PYRALO_EXTRA_CABLES");
    env.remove("PYRALO_TEST_SERVICE_FILE");
    for (const QString& name : extra.keys())
        env.insert(name, extra.value(name));
    return env;
}

// A program started; with watchLoader, the dynamic loader writes the libraries
// it opens into files of its own (LD_DEBUG_OUTPUT), not into the standard error
// that is compared.
class TRunning {
public:
    TRunning(const QString& program, const QStringList& args, const QProcessEnvironment& extra,
             bool watchLoader)
        : FProgram(program) {
        QProcessEnvironment env = environment(extra);
        if (watchLoader) {
            env.insert("LD_DEBUG", "files");
            env.insert("LD_DEBUG_OUTPUT", FLoaderLog.filePath("ld"));
        }
        FProcess.setProcessEnvironment(env);
        FProcess.start(program, args);
    }
    Answer Finish() {
        if (FProcess.state() != QProcess::NotRunning && !FProcess.waitForFinished(20000)) {
            FProcess.kill();
            FProcess.waitForFinished();
            ADD_FAILURE() << FProgram.toStdString() << " still running after 20 s";
        }
        Answer a{FProcess.exitCode(), FProcess.readAllStandardOutput(),
                 FProcess.readAllStandardError()};
        for (const QFileInfo& log : QDir(FLoaderLog.path()).entryInfoList(QDir::Files)) {
            QFile f(log.filePath());
            a.loadedQt =
                a.loadedQt || (f.open(QIODevice::ReadOnly) && f.readAll().contains("libQt6Core"));
        }
        return a;
    }
    QProcess& Process() { return FProcess; }

private:
    QString FProgram;
    QTemporaryDir FLoaderLog;
    QProcess FProcess;
};

Answer run(const QString& program, const QStringList& args, const QProcessEnvironment& extra = {},
           bool watchLoader = false) {
    return TRunning(program, args, extra, watchLoader).Finish();
}

Answer runEntry(const QStringList& args, const QProcessEnvironment& env = {}) {
    return run(QStringLiteral(PYRALO_CLI_PATH), args, env, true);
}

Answer runFull(const QStringList& args, const QProcessEnvironment& env = {}) {
    return run(besideEntry("pyralo2-cli-full"), args, env);
}

void expectSame(const Answer& entry, const Answer& full) {
    EXPECT_EQ(entry.exitCode, full.exitCode);
    EXPECT_EQ(entry.out, full.out);
    EXPECT_EQ(entry.err, full.err);
}

void expectSameAnswer(const QStringList& args, const QProcessEnvironment& env = {}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    expectSame(runEntry(args, env), runFull(args, env));
}

// A station of its own: a data folder whose records the Qt programs have made.
class TStation {
public:
    TStation() { FEnv.insert("XDG_DATA_HOME", FHome.path()); }
    const QProcessEnvironment& Env() const { return FEnv; }
    QString Records() const { return FHome.filePath("PYRALO2/records.sqlite"); }
    QString Fallback() const { return Records() + ".fallback.jsonl"; }
    // The first use of the records (made, migrated) is the Qt programs' own.
    void Prime(const QString& port) {
        ASSERT_EQ(runFull({"--port", port, "identity"}, FEnv).exitCode, 0);
        ASSERT_TRUE(QFileInfo::exists(Records()));
    }
    std::vector<TRecordEvent> Events() const { return TLocalRecords(Records()).History(); }

private:
    QTemporaryDir FHome;
    QProcessEnvironment FEnv;
};

QString writeState(const QTemporaryDir& dir, const QByteArray& factory) {
    const QString path = dir.filePath("state.json");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(R"({"Factory": )" + factory +
            R"(, "Calibration": {"RecordVersion": 1, "CalibrationDate": "0001-01-01"}})");
    return path;
}

} // namespace

TEST(CliLink, AnswersAsTheFullProgramDoes) {
    TSimProcess sim;
    const QString port = sim.devicePath();
    TStation station;
    station.Prime(port);
    QTemporaryDir dir;
    QFile six(dir.filePath("six.json"));
    ASSERT_TRUE(six.open(QIODevice::WriteOnly));
    six.write(R"({"Calibrations": [{"Offset": 0, "Span": 1}]})");
    six.close();
    const std::vector<QStringList> cases = {
        // Results, as text and as JSON.
        {"--port", port, "identity"},
        {"--json", "--port", port, "identity"},
        {"--port=" + port, "--json", "identity"},
        {"--port", port, "calibration", "get"},
        {"--port", port, "--json", "calibration", "get"},
        {"--port", port, "--json", "clock", "set", "2030-01-02T03:04:05"},
        {"--port", port, "clock", "set", "2031-12-31T23:59:59"},
        {"--port", port, "memory"},
        {"--port", port, "--json", "memory"},
        // Usage errors: the message and the whole usage text, status 2.
        {"--port", port, "identity", "--json"},
        {"--port", port, "identity", "extra"},
        {"--port", port, "clock"},
        {"--port", port, "clock", "get", "now"},
        {"--port", port, "clock", "set", "yesterday"},
        {"--port", port, "clock", "set", "1899-12-30T00:00:00"},
        {"--port", port, "clock", "set", "2030-02-30T00:00:00"},
        {"--port", port, "clock", "set", "2030-01-02T24:00:00"},
        {"--port", port, "calibration"},
        {"--port", port, "calibration", "put"},
        {"--port", port, "memory", "used"},
        {"--port", port, "calibration", "store", ""},
        {"--port", port, "calibration", "store"},
        {"--port", "identity"},
        {"--port"},
        {"--json", "--bogus", "identity"},
        // Refused for the service level before anything is sent.
        {"--port", port, "calibration", "defaults"},
        {"--port", port, "calibration", "store", six.fileName()},
        // No port, no cable.
        {"--port", "/dev/pyralo-no-such-port", "identity"},
        {"--port", "/dev/pyralo-no-such-port", "--json", "clock", "get"},
        {"identity"},
        {"calibration", "get"},
    };
    for (const QStringList& args : cases)
        expectSameAnswer(args, station.Env());

    // The cable found by itself, the same for both: the first of the named
    // ports that exists.
    QProcessEnvironment cable = station.Env();
    cable.insert("PYRALO_EXTRA_CABLES", "::/dev/pyralo-no-such-port:" + port + ":/dev/null");
    expectSameAnswer({"--json", "identity"}, cable);
    expectSameAnswer({"clock", "set", "2032-02-29T12:00:00"}, cable);
}

// What scripts poll with is served without Qt, and says what the full program
// says, with the instrument's texts as it holds them (control characters, a
// backslash, a quote, Windows-1252 letters, a DLE that the framing doubles).
TEST(CliLink, IdentityAndClockAreServedWithoutQt) {
    QTemporaryDir dir;
    TSimProcess sim({"--state", writeState(dir, R"({"RecordVersion": 1, "OEMType": 65535,
        "FirmwareVersion": 255, "HardwareVersion": 0, "SerialNumber": "PY\u0010-0\t1\\\"",
        "DeviceName": "K\u001b[31m\u00e9\u20ac\u0081\u007f\\"})")});
    const QString port = sim.devicePath();
    TStation station;
    station.Prime(port);
    QProcessEnvironment cable = station.Env();
    cable.insert("PYRALO_EXTRA_CABLES", "/dev/pyralo-no-such-port:" + port);
    const std::vector<std::pair<QStringList, QProcessEnvironment>> cases = {
        {{"--port", port, "identity"}, station.Env()},
        {{"--json", "--port=" + port, "identity"}, station.Env()},
        {{"--port", port, "--json", "clock", "set", "2030-01-02T03:04:05"}, station.Env()},
        {{"--port", port, "clock", "set", "1900-01-01T00:00:00"}, station.Env()},
        {{"--json", "identity"}, cable},
        {{"--port", "/dev/pyralo-no-such-port", "identity"}, station.Env()},
        {{"--port=/dev/pyralo-no-such-port", "--json", "clock", "get"}, station.Env()},
        {{"clock", "get"}, station.Env()},
    };
    for (const auto& [args, env] : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Answer entry = runEntry(args, env);
        EXPECT_FALSE(entry.loadedQt);
        // What the cable watch sees is a developer's debug line, not a user's.
        EXPECT_FALSE(entry.err.contains("interface for VID")) << entry.err.toStdString();
        expectSame(entry, runFull(args, env));
    }

    // The clock runs: the full program's reading lies between two of the entry's.
    for (const QStringList& args : {QStringList{"--port", port, "clock", "get"},
                                    {"--json", "--port", port, "clock", "get"}}) {
        const Answer before = runEntry(args, station.Env());
        const Answer full = runFull(args, station.Env());
        const Answer after = runEntry(args, station.Env());
        EXPECT_FALSE(before.loadedQt || after.loadedQt);
        EXPECT_TRUE(full.out == before.out || full.out == after.out) << full.out.toStdString();
        EXPECT_EQ(before.exitCode, 0);
        EXPECT_EQ(before.err, full.err);
    }
}

// A silent instrument, corrupt frames, a reply from another command, noise on
// the line, a reply after its time-out: the same message and status on the new
// path, which never hands these to Qt. Each program gets a simulator of its own,
// whose faults count requests from its start.
TEST(CliLink, InstrumentFaultsEndTheSameWayWithoutQt) {
    struct Case {
        QStringList sim;
        QStringList args;
    };
    const std::vector<Case> cases = {
        {{"--drop-reply", "1"}, {"identity"}},
        {{"--corrupt-crc", "1"}, {"clock", "get"}},
        {{"--wrong-code", "2"}, {"identity"}},
        {{"--garbage"}, {"--json", "identity"}},
        {{"--delay-reply", "1:1400"}, {"identity"}},
        // The third request of `clock set now` is the factory settings', as in
        // the full program.
        {{"--delay-reply", "3:1400"}, {"clock", "set", "now"}},
    };
    TStation station;
    {
        TSimProcess primer;
        station.Prime(primer.devicePath());
    }
    // All at once: most of these wait for a time-out.
    std::vector<std::unique_ptr<TSimProcess>> sims;
    std::vector<std::unique_ptr<TRunning>> entries, fulls;
    for (const Case& c : cases) {
        sims.push_back(std::make_unique<TSimProcess>(c.sim));
        entries.push_back(std::make_unique<TRunning>(
            QStringLiteral(PYRALO_CLI_PATH), QStringList{"--port", sims.back()->devicePath()} + c.args,
            station.Env(), true));
        sims.push_back(std::make_unique<TSimProcess>(c.sim));
        fulls.push_back(std::make_unique<TRunning>(
            besideEntry("pyralo2-cli-full"), QStringList{"--port", sims.back()->devicePath()} + c.args,
            station.Env(), false));
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE((cases[i].sim + cases[i].args).join(' ').toStdString());
        const Answer fromEntry = entries[i]->Finish();
        EXPECT_FALSE(fromEntry.loadedQt);
        expectSame(fromEntry, fulls[i]->Finish());
    }
}

// The cable pulled (the pseudo-terminal's other end closed) while the
// instrument is being asked: the entry says so at once, as the full program
// does, and nothing waits for the time-out.
TEST(CliLink, APulledCableEndsTheCommandAsInTheFullProgram) {
    TStation station;
    {
        TSimProcess primer;
        station.Prime(primer.devicePath());
    }
    const auto pulled = [&](const QString& program, bool watchLoader) {
        TSimProcess sim({"--delay-reply", "1:5000", "--log"});
        TRunning p(program, {"--port", sim.devicePath(), "identity"}, station.Env(), watchLoader);
        QString log;
        EXPECT_TRUE(WaitFor([&] { return (log += sim.stderrText()).contains("request 1"); }));
        sim.control("unplug");
        EXPECT_TRUE(p.Process().waitForFinished(4000))
            << "still waiting after the cable was pulled";
        return p.Finish();
    };
    const Answer entry = pulled(QStringLiteral(PYRALO_CLI_PATH), true);
    const Answer full = pulled(besideEntry("pyralo2-cli-full"), false);
    EXPECT_EQ(entry.exitCode, 1);
    EXPECT_FALSE(entry.loadedQt);
    EXPECT_TRUE(entry.err.endsWith("Device did not return settings.\n")) << entry.err.toStdString();
    expectSame(entry, full);
}

// The entry's identity lands in the station records as the Qt program's does:
// read back by the Qt SQL reader, every field but the id and the time is the same.
TEST(CliLink, TheEntrysIdentityIsRecordedAsTheQtProgramRecordsIt) {
    TSimProcess sim;
    TStation station;
    station.Prime(sim.devicePath());
    const Answer entry = runEntry({"--port", sim.devicePath(), "identity"}, station.Env());
    ASSERT_EQ(entry.exitCode, 0) << entry.err.toStdString();
    EXPECT_FALSE(entry.loadedQt);
    EXPECT_TRUE(entry.err.isEmpty()) << entry.err.toStdString();
    const std::vector<TRecordEvent> events = station.Events();
    ASSERT_EQ(events.size(), 2u);
    const TRecordEvent& fast = events[0];
    const TRecordEvent& qt = events[1];
    EXPECT_NE(fast.Id, qt.Id);
    EXPECT_EQ(fast.Station, qt.Station);
    EXPECT_EQ(fast.User, qt.User);
    EXPECT_GE(fast.PcTime, qt.PcTime);
    EXPECT_EQ(fast.InstrumentClock, "");
    EXPECT_EQ(fast.Serial, "PY-0012345");
    EXPECT_EQ(fast.DeviceName, qt.DeviceName);
    EXPECT_EQ(fast.Kind, TEventKind::Connected);
    EXPECT_EQ(fast.Payload, qt.Payload);
    EXPECT_EQ(fast.Payload.value("FirmwareVersion").toString(), "1.2");

    // clock set now records the drift with the clock read after it was set.
    const Answer sync =
        runEntry({"--port", sim.devicePath(), "clock", "set", "now"}, station.Env());
    ASSERT_EQ(sync.exitCode, 0) << sync.err.toStdString();
    EXPECT_FALSE(sync.loadedQt);
    EXPECT_TRUE(sync.out.isEmpty());
    const TRecordEvent set = station.Events()[0];
    EXPECT_EQ(set.Kind, TEventKind::Connected);
    EXPECT_EQ(set.InstrumentClock, set.Payload.value("ClockAfter").toString());
    for (const char* key : {"ClockBefore", "PcClock"})
        EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$")
                        .match(set.Payload.value(key).toString())
                        .hasMatch())
            << key;
    EXPECT_LE(std::abs(set.Payload.value("DriftAfter_s").toDouble()), 2.0);
}

// What the entry leaves to pyralo2-cli-link before anything is sent: the first
// use of the station records, an event in the fallback file to take back, Qt's
// logging switched on (the traffic dump), a port another program holds. The
// answer is the full program's, and nothing is lost.
TEST(CliLink, WhatTheEntryLeavesToTheQtProgramIsAnsweredTheSame) {
    TSimProcess sim;
    const QString port = sim.devicePath();

    TStation fresh;
    const Answer first = runEntry({"--port", port, "identity"}, fresh.Env());
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_TRUE(first.loadedQt);
    EXPECT_EQ(fresh.Events().size(), 1u);
    EXPECT_FALSE(runEntry({"--port", port, "identity"}, fresh.Env()).loadedQt);

    // An event kept in the fallback file is taken back by the Qt program.
    {
        QFile line(fresh.Fallback());
        ASSERT_TRUE(line.open(QIODevice::WriteOnly));
        line.write(
            R"({"device_name":"PYRALO","id":"0b7e5f0e-1c1d-4a34-9b8e-0a4c0c7f1a11",)"
            R"("instrument_clock":"","kind":"connected","payload":"{}",)"
            R"("pc_time_utc":"2026-01-02T03:04:05.006Z","serial":"PY-1","station":"s","user":"u"})"
            "\n");
    }
    const Answer taken = runEntry({"--port", port, "--json", "identity"}, fresh.Env());
    EXPECT_EQ(taken.exitCode, 0);
    EXPECT_TRUE(taken.loadedQt);
    EXPECT_FALSE(QFileInfo::exists(fresh.Fallback()));
    EXPECT_EQ(fresh.Events().size(), 4u);

    // The traffic dump is Qt's logging: the Qt program answers, dump and all.
    QProcessEnvironment dump = fresh.Env();
    dump.insert("QT_LOGGING_RULES", "pyralo.link.debug=true");
    const Answer dumped = runEntry({"--port", port, "clock", "set", "2030-01-02T03:04:05"}, dump);
    EXPECT_TRUE(dumped.loadedQt);
    EXPECT_TRUE(dumped.err.contains("-> 29 ")) << dumped.err.toStdString();
    expectSame(dumped, runFull({"--port", port, "clock", "set", "2030-01-02T03:04:05"}, dump));

    // A port the window (QSerialPort) holds is refused in Qt's words.
    QSerialPort window(port);
    ASSERT_TRUE(window.open(QIODevice::ReadWrite));
    const Answer busy = runEntry({"--port", port, "identity"}, fresh.Env());
    EXPECT_EQ(busy.exitCode, 1);
    EXPECT_TRUE(busy.err.contains("Permission error while locking the device"))
        << busy.err.toStdString();
    expectSame(busy, runFull({"--port", port, "identity"}, fresh.Env()));
}

// While the entry has the port, the Qt programs (the window, another script)
// are kept out by the same lock, and it is free again afterwards.
TEST(CliLink, ThePortTheEntryHoldsIsRefusedToTheQtPrograms) {
    TSimProcess sim({"--delay-reply", "1:1500", "--log"});
    TStation station;
    {
        TSimProcess primer;
        station.Prime(primer.devicePath());
    }
    TRunning entry(QStringLiteral(PYRALO_CLI_PATH), {"--port", sim.devicePath(), "clock", "get"},
                   station.Env(), true);
    QString log;
    ASSERT_TRUE(WaitFor([&] { return (log += sim.stderrText()).contains("request 1"); }));
    QSerialPort window(sim.devicePath());
    EXPECT_FALSE(window.open(QIODevice::ReadWrite));
    EXPECT_EQ(window.error(), QSerialPort::PermissionError);
    const Answer other = runFull({"--port", sim.devicePath(), "clock", "get"}, station.Env());
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_EQ(other.err, "Unable to open " + sim.devicePath().toUtf8() +
                             ": Permission error while locking the device\n");
    // The entry's reply comes after its time-out: it fails on its own terms.
    const Answer held = entry.Finish();
    EXPECT_FALSE(held.loadedQt);
    EXPECT_EQ(held.err, "Device did not return time-date settings.\n");
    EXPECT_TRUE(window.open(QIODevice::ReadWrite)) << window.errorString().toStdString();
}

// Killed while it holds the port, the entry leaves its lock file behind, in the
// form Qt reads: the Qt programs see it as stale (its process is gone) and take
// the port, and so does the entry itself, by the same rule.
TEST(CliLink, ALockLeftByAKilledEntryIsTakenAsStale) {
    // The first requests get no reply: the entry waits its time-out and is killed then.
    TSimProcess sim({"--drop-reply", "1", "--drop-reply", "2", "--log"});
    TStation station;
    {
        TSimProcess primer;
        station.Prime(primer.devicePath());
    }
    const QString lock = "/var/lock/LCK.." + sim.devicePath().mid(5).replace('/', '_');
    QString log;
    const auto killEntryAt = [&](const char* request) {
        TRunning killed(QStringLiteral(PYRALO_CLI_PATH),
                        {"--port", sim.devicePath(), "clock", "get"}, station.Env(), false);
        EXPECT_TRUE(WaitFor([&] { return (log += sim.stderrText()).contains(request); }));
        killed.Process().kill();
        killed.Finish();
        EXPECT_TRUE(QFileInfo::exists(lock));
    };
    killEntryAt("request 1");
    QSerialPort window(sim.devicePath());
    EXPECT_TRUE(window.open(QIODevice::ReadWrite)) << window.errorString().toStdString();
    window.close();
    EXPECT_FALSE(QFileInfo::exists(lock));

    killEntryAt("request 2");
    const Answer next = runEntry({"--port", sim.devicePath(), "--json", "clock", "set",
                                  "2030-01-02T03:04:05"},
                                 station.Env());
    EXPECT_EQ(next.exitCode, 0) << next.err.toStdString();
    EXPECT_FALSE(next.loadedQt);
    EXPECT_EQ(next.out, "{\"Clock\":\"2030-01-02T03:04:05\"}\n");
    EXPECT_FALSE(QFileInfo::exists(lock));
}

TEST(CliLink, InstrumentFailureIsTheSameMessage) {
    // The simulator drops its first reply: each program gets a fresh one, and
    // both wait for the time-out side by side.
    TSimProcess forEntry({"--drop-reply", "1"});
    TSimProcess forFull({"--drop-reply", "1"});
    TRunning entry(QStringLiteral(PYRALO_CLI_PATH),
                   {"--port", forEntry.devicePath(), "calibration", "get"}, {}, false);
    TRunning full(besideEntry("pyralo2-cli-full"),
                  {"--port", forFull.devicePath(), "calibration", "get"}, {}, false);
    const Answer fromEntry = entry.Finish();
    EXPECT_EQ(fromEntry.exitCode, 1);
    expectSame(fromEntry, full.Finish());
}

// The point of the small programs: identity loads no Qt at all, calibration
// (pyralo2-cli-link) none of the libraries of the windows, printing,
// certificates or the calibration station (the full program loads the network,
// CUPS, libzip, pugixml and hidapi). The dynamic loader names every library it opens.
TEST(CliLink, LinkCommandsLoadNoWindowOrPrintingLibraries) {
    TSimProcess sim;
    TStation station;
    station.Prime(sim.devicePath());
    QProcessEnvironment env = station.Env();
    env.insert("LD_DEBUG", "files");
    const Answer fast =
        run(QStringLiteral(PYRALO_CLI_PATH), {"--port", sim.devicePath(), "identity"}, env);
    ASSERT_EQ(fast.exitCode, 0) << fast.err.toStdString();
    EXPECT_TRUE(fast.err.contains("libsqlite3"));
    EXPECT_FALSE(fast.err.contains("libQt6")) << "identity loaded Qt";
    const Answer link = run(QStringLiteral(PYRALO_CLI_PATH),
                            {"--port", sim.devicePath(), "calibration", "get"}, env);
    ASSERT_EQ(link.exitCode, 0) << link.err.toStdString();
    EXPECT_TRUE(link.err.contains("libQt6SerialPort"));
    for (const char* library : {"libQt6Gui", "libQt6Widgets", "libQt6PrintSupport", "libQt6Network",
                                "libcups", "libzip", "libpugixml", "libhidapi"})
        EXPECT_FALSE(link.err.contains(library)) << library;
}

// Without the link program beside it (a copy of the programs, an older
// installation) the entry hands the link commands to the full program.
TEST(CliLink, WithoutTheLinkProgramTheFullOneAnswers) {
    TSimProcess sim;
    QTemporaryDir folder;
    ASSERT_TRUE(QFile::copy(QStringLiteral(PYRALO_CLI_PATH), folder.filePath("pyralo2-cli")));
    ASSERT_TRUE(QFile::link(besideEntry("pyralo2-cli-full"), folder.filePath("pyralo2-cli-full")));
    const QStringList args = {"--port", sim.devicePath(), "--json", "calibration", "get"};
    const Answer alone = run(folder.filePath("pyralo2-cli"), args);
    const Answer usual = run(QStringLiteral(PYRALO_CLI_PATH), args);
    EXPECT_EQ(alone.exitCode, 0) << alone.err.toStdString();
    expectSame(alone, usual);
}
