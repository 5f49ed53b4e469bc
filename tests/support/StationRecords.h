// The station records of one test: the program's flows record into a file of
// the test's own (never the shared test folder other programs write at the
// same time), read back by Python's sqlite3 module, and files hashed by
// Python's hashlib, independent of Qt. Needs PYRALO_TEST_TOOLS.
#pragma once

#include "StationRecorder.h"
#include "WaitFor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pyralo::test {

// Runs python3 with args; its standard output as JSON.
inline QJsonDocument PythonJson(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput());
}

// Every event of a records file, oldest first, payloads decoded.
inline QJsonArray ReadRecordedEvents(const QString& database) {
    return PythonJson({QStringLiteral(PYRALO_TEST_TOOLS "/read_records.py"), database})
        .object()[QStringLiteral("events")]
        .toArray();
}

// The events of one kind.
inline QJsonArray EventsOfKind(const QJsonArray& events, const QString& kind) {
    QJsonArray found;
    for (const auto& e : events)
        if (e.toObject()[QStringLiteral("kind")].toString() == kind)
            found.append(e);
    return found;
}

// Each file's SHA-256 in lower-case hex, by file name.
inline QJsonObject PythonSha256(const QStringList& files) {
    return PythonJson(QStringList{QStringLiteral("-c"),
                                  QStringLiteral("import hashlib, json, sys\n"
                                                 "print(json.dumps({f: hashlib.sha256(open(f, "
                                                 "'rb').read()).hexdigest() for f in "
                                                 "sys.argv[1:]}))\n")} +
                      files)
        .object();
}

struct TProgramRun {
    int ExitCode = -1;
    QString Out, Err;
};

// Runs a program to its end while this process's event loop goes on serving
// it (simulators living in this process answer it meanwhile).
inline TProgramRun RunServingEvents(const QString& program, const QStringList& args,
                                    const QProcessEnvironment& env, int timeoutMs = 180000) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    EXPECT_TRUE(p.waitForStarted(10000)) << program.toStdString();
    EXPECT_TRUE(WaitFor([&] { return p.state() == QProcess::NotRunning; }, timeoutMs))
        << program.toStdString() << " did not end";
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// While it lives, RecordStationEvent writes into a file of this test's own.
class TTestStationRecords {
public:
    TTestStationRecords() { SetStationRecordsPath(Path()); }
    ~TTestStationRecords() { SetStationRecordsPath(QString()); }
    TTestStationRecords(const TTestStationRecords&) = delete;
    TTestStationRecords& operator=(const TTestStationRecords&) = delete;

    QString Path() const { return FDir.filePath(QStringLiteral("records.sqlite")); }
    QJsonArray Events() const { return ReadRecordedEvents(Path()); }
    QJsonArray Events(const QString& kind) const { return EventsOfKind(Events(), kind); }

private:
    QTemporaryDir FDir;
};

} // namespace pyralo::test
