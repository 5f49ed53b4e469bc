// The lab-database tests' fixture: a fresh database on the suite's real
// PostgreSQL (LabServer.h) with the station roles bench1 and bench2, and
// stations of the test's own, each with its data folder and an administrator's
// file naming that database, pushed by pyralo2-cli's test build.
#pragma once

#include "LabServer.h"
#include "LocalRecords.h"
#include "RecordEvent.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace pyralo::test {

class LabRecords : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TLabTestDatabase lab;
    QString database;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(lab.Create({"bench1", "bench2"}));
        database = lab.Name();
    }

    // A station: its own data folder and an administrator's file naming the lab
    // database and the station's role.
    QString Station(const QString& name) const { return dir.filePath(name); }
    QString LocalPath(const QString& station) const {
        return Station(station) + "/data/PYRALO2/records.sqlite";
    }

    QProcessEnvironment StationEnv(const QString& station, const QString& role) {
        const QString admin = Station(station) + "/admin";
        QDir().mkpath(admin);
        QFile::setPermissions(admin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                         QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                         QFile::ExeOther);
        QFile f(admin + "/PYRALO.ini");
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("[Records]\nDatabase=host=%1 port=%2 dbname=%3 user=%4\n")
                    .arg(PgDir(), PgPort(), database, role)
                    .toUtf8());
        f.close();
        QFile::setPermissions(f.fileName(), QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadGroup | QFile::ReadOther);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", Station(station) + "/data");
        env.insert("PYRALO_TEST_SERVICE_FILE", f.fileName());
        return env;
    }

    // count events with made-up contents in a station's local records.
    QStringList RecordLocally(const QString& station, int count) {
        TLocalRecords local(LocalPath(station));
        std::vector<TRecordEvent> events;
        QStringList ids;
        const QDateTime start = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < count; ++i) {
            TRecordEvent e;
            e.Id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            e.Station = station;
            e.User = "tester";
            e.PcTime = start.addMSecs(i);
            e.InstrumentClock = i % 2 ? "2026-03-29T02:30:00" : "";
            e.Serial = QStringLiteral("PY-%1").arg(i % 7);
            e.DeviceName = "unit";
            e.Kind = TEventKind::Download;
            e.Payload = {{"Registrations", i},
                         {"File", QStringLiteral("/data/it's \"%1\".pyralo").arg(i)}};
            events.push_back(e);
            ids << e.Id;
        }
        local.Append(events);
        return ids;
    }

    // One case of a table in a test: the lab's table emptied, and count events
    // recorded by a station of the case's own.
    QStringList NewCase(const QString& station, int count) {
        EXPECT_EQ(Psql(database, "pyralo_owner", "TRUNCATE events").exitCode, 0);
        return RecordLocally(station, count);
    }

    TRun Push(const QString& station, const QString& role) {
        return RunProgram(PYRALO_CLI_TEST_SERVICE_PATH, {"records", "push"},
                          StationEnv(station, role));
    }

    QMap<QString, int> LabIds() { return lab.Ids(); }
    void ExpectEachOnce(const QStringList& ids) { lab.ExpectEachOnce(ids); }

    qint64 Pending(const QString& station) {
        return TLocalRecords(LocalPath(station)).PendingCount();
    }
};

} // namespace pyralo::test
