// Pushing station records to a real PostgreSQL 15 (started by scripts/test.sh,
// see scripts/test-postgres.sh): every event reaches the lab database exactly
// once, however pushes overlap or meet a stopped server (pushes cut off on the
// way: test_records_lab_push.cpp); the station's role cannot change or remove
// what is there; a newer schema is refused. Without the server these tests
// fail: they are never skipped.
#include "BackgroundPusher.h"
#include "LabRecordsFixture.h"
#include "LabServer.h"
#include "LocalRecords.h"
#include "RecordEvent.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

using namespace pyralo;
using namespace pyralo::test;

// Processes a and b push the same station's records file at the same time, while c pushes another
// station's into the same database. Neither kind of overlap may lose or double an event.
TEST_F(LabRecords, TwoStationsAndTwoPushesOfOneStationAtOnceLeaveEveryEventOnce) {
    const QStringList one = RecordLocally("bench1", 1500);
    const QStringList two = RecordLocally("bench2", 1500);
    QProcess a, b, c;
    a.setProcessEnvironment(StationEnv("bench1", "bench1"));
    b.setProcessEnvironment(StationEnv("bench1", "bench1"));
    c.setProcessEnvironment(StationEnv("bench2", "bench2"));
    // All three are started before the first wait. Starting and waiting in one loop would run them
    // one after another and test no overlap.
    for (QProcess* p : {&a, &b, &c})
        p->start(PYRALO_CLI_TEST_SERVICE_PATH, {"records", "push"});
    for (QProcess* p : {&a, &b, &c}) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    // 3000 ids in all. Bench1's 1500 were offered by two processes and must still be there once
    // each.
    ExpectEachOnce(one + two);
    EXPECT_EQ(Pending("bench1"), 0);
    EXPECT_EQ(Pending("bench2"), 0);
    // What arrived is what was recorded, read by the server's own client.
    const TRun row = Psql(database, "pyralo_owner",
                          "SELECT station, serial, kind, payload->>'File', instrument_clock FROM "
                          "events WHERE id = '" +
                              one[1] + "'");
    // psql separates the columns with "|". The file name has an apostrophe, a space and double
    // quotes in it, so it arrives whole only if it was quoted correctly on the way.
    EXPECT_EQ(row.out.trimmed().toStdString(),
              "bench1|PY-1|download|/data/it's \"1\".pyralo|2026-03-29 02:30:00");
}

// Covers events recorded before, during and after the time the server is stopped, ten each.
TEST_F(LabRecords, EventsRecordedWhileTheServerIsDownArePushedOnceItIsBack) {
    QStringList ids = RecordLocally("bench1", 10);
    ASSERT_EQ(Push("bench1", "bench1").exitCode, 0);
    ASSERT_EQ(PgCtl("stop").exitCode, 0);
    ids += RecordLocally("bench1", 10);
    const TRun refused = Push("bench1", "bench1");
    // The server is started again before the refused push is judged. A failing ASSERT in between
    // would end the test and leave the server stopped for the tests that follow.
    const TRun started = PgCtl("start");
    ASSERT_EQ(started.exitCode, 0) << started.err.toStdString();
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("cannot be reached")) << refused.err.toStdString();
    // Ten, not twenty: the first ten had arrived before the stop and stay marked as pushed.
    EXPECT_EQ(Pending("bench1"), 10) << "nothing counted as pushed while the server was away";
    ids += RecordLocally("bench1", 10);
    const TRun back = Push("bench1", "bench1");
    ASSERT_EQ(back.exitCode, 0) << back.err.toStdString();
    // The ten recorded during the stop and the ten recorded since; the first ten are not sent
    // again.
    EXPECT_TRUE(back.out.startsWith("Pushed 20 events")) << back.out.toStdString();
    ExpectEachOnce(ids);

    const TRun status = RunProgram(PYRALO_CLI_TEST_SERVICE_PATH, {"records", "status", "--json"},
                                   StationEnv("bench1", "bench1"));
    const QJsonObject s = QJsonDocument::fromJson(status.out.toUtf8()).object();
    EXPECT_EQ(s["Events"].toInt(), 30);
    EXPECT_EQ(s["Pending"].toInt(), 0);
    // Here `records status` also reports on the lab, so its answer depends on the server running
    // at this moment, not just on the local file.
    EXPECT_TRUE(s["LabReachable"].toBool()) << status.out.toStdString();
    EXPECT_EQ(s["LabSchemaVersion"].toInt(), 1);
    EXPECT_FALSE(s["LastPush"].isNull());
}

// A push cut off after the server committed but before the station noted it
// sends those events again, among new ones: the server keeps one of each.
TEST_F(LabRecords, EventsTheServerHoldsAlreadyAreSentAgainAmongNewOnesAndKeptOnce) {
    QStringList ids = RecordLocally("bench1", 30);
    ASSERT_EQ(Push("bench1", "bench1").exitCode, 0);
    ids += RecordLocally("bench1", 20);
    // Ten of the pushed ones as if never noted: the station's marks taken away.
    QProcess forget;
    // The script gets the file as its first argument and the ids after it. mid(5, 10) picks the
    // ids at index 5 to 14. Only their rows in `pushed` are deleted; the events themselves stay.
    forget.start("/usr/bin/python3", QStringList{"-c",
                                                 "import sqlite3, sys\n"
                                                 "c = sqlite3.connect(sys.argv[1])\n"
                                                 "c.executemany('DELETE FROM pushed WHERE id = ?', "
                                                 "[(i,) for i in sys.argv[2:]])\n"
                                                 "c.commit()\n",
                                                 LocalPath("bench1")} +
                                         ids.mid(5, 10));
    ASSERT_TRUE(forget.waitForFinished(30000));
    ASSERT_EQ(forget.exitCode(), 0) << forget.readAllStandardError().toStdString();
    // Proves that the preparation worked: 20 new events plus the 10 forgotten ones. Without it the
    // push could pass with nothing sent twice.
    ASSERT_EQ(Pending("bench1"), 30);
    const TRun again = Push("bench1", "bench1");
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    // 50 ids, each expected once, although 60 were sent in the two pushes together.
    ExpectEachOnce(ids);
    EXPECT_EQ(Pending("bench1"), 0);
}

// Texts that need quoting on the way (quotes, commas, line breaks, backslashes,
// other scripts, empty ones) arrive as they were written, read back by psql.
TEST_F(LabRecords, EveryFieldArrivesAsItWasRecorded) {
    TRecordEvent e;
    e.Id = "6f1c2a0e-3b9d-4c55-9a1e-0d2f4b7c8e91";
    e.Station = "bench, \"3\"\nnext door";
    e.User = "J\u00fcrgen \u6e2c\u8a66";
    e.PcTime = *UtcFromText("2026-03-29T01:30:00.250Z");
    // In time zones that change to summer time that night, as in central Europe, 02:30 does not
    // exist on this day. The instrument's clock text has to pass without being converted through a
    // local time, which could move it by an hour.
    e.InstrumentClock = "2026-03-29T02:30:00";
    e.Serial = "PY\\7";
    e.DeviceName = "";
    e.Kind = TEventKind::Calibration;
    e.Payload = {{"Operator", "O'Brien \"Jr\"\t\\"}, {"Files", QJsonArray{"a,b", "c\nd"}}};
    // The copy needs an id of its own, because events are told apart by their id and a second one
    // with the same id would not be kept.
    TRecordEvent bare = e;
    bare.Id = "0b7d5c1e-2f4a-4e6b-8c9d-1a2b3c4d5e6f";
    // An empty clock text means that no clock was read. The database is to show that as NULL,
    // which is checked at the end.
    bare.InstrumentClock = "";
    bare.Payload = {};
    TLocalRecords(LocalPath("bench1")).Append({e, bare});
    const TRun pushed = Push("bench1", "bench1");
    ASSERT_EQ(pushed.exitCode, 0) << pushed.err.toStdString();

    // The server packs all rows into one JSON document, so line breaks and separators inside the
    // values cannot be confused with those of psql's own output. The time is written out in UTC,
    // whatever zone the session uses.
    const TRun r = Psql(database, "pyralo_owner",
                        "SELECT json_agg(json_build_object('id', id, 'station', station, 'user', "
                        "user_name, 'time', to_char(pc_time_utc AT TIME ZONE 'UTC', "
                        "'YYYY-MM-DD\"T\"HH24:MI:SS.MS'), 'clock', instrument_clock, 'serial', "
                        "serial, 'device', device_name, 'kind', kind, 'payload', payload) "
                        "ORDER BY id DESC) FROM events");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(r.out.toUtf8()).array();
    ASSERT_EQ(rows.size(), 2) << r.out.toStdString();
    // The rows are sorted by falling id, so the one starting with 6f comes before the one starting
    // with 0b.
    const QJsonObject full = rows[0].toObject();
    EXPECT_EQ(full["id"].toString(), e.Id);
    EXPECT_EQ(full["station"].toString(), "bench, \"3\"\nnext door");
    EXPECT_EQ(full["user"].toString(), "J\u00fcrgen \u6e2c\u8a66");
    EXPECT_EQ(full["time"].toString(), "2026-03-29T01:30:00.250");
    EXPECT_EQ(full["clock"].toString(), "2026-03-29T02:30:00");
    EXPECT_EQ(full["serial"].toString(), "PY\\7");
    EXPECT_EQ(full["device"].toString(), "");
    EXPECT_EQ(full["kind"].toString(), "calibration");
    // Compared as objects, so the order in which the database returns the keys does not matter.
    EXPECT_EQ(full["payload"].toObject(), (QJsonObject{{"Operator", "O'Brien \"Jr\"\t\\"},
                                                       {"Files", QJsonArray{"a,b", "c\nd"}}}));
    const QJsonObject empty = rows[1].toObject();
    EXPECT_TRUE(empty["clock"].isNull()) << "no clock read: NULL, not an empty text";
    EXPECT_EQ(empty["payload"].toObject(), QJsonObject());
}

// The limits are tried with plain SQL under the station's own role, so it must be the server that
// refuses, not the tool.
TEST_F(LabRecords, TheStationRoleCanAddAndReadButNeverChangeOrRemove) {
    RecordLocally("bench1", 3);
    ASSERT_EQ(Push("bench1", "bench1").exitCode, 0);
    EXPECT_EQ(Psql(database, "bench1", "SELECT COUNT(*) FROM events").out.trimmed(), "3");
    for (const char* sql :
         {"UPDATE events SET serial = 'PY-X'", "DELETE FROM events", "TRUNCATE events",
          "UPDATE schema_version SET version = 99", "DROP TABLE events"}) {
        SCOPED_TRACE(sql);
        const TRun r = Psql(database, "bench1", sql);
        // PostgreSQL words the refusal in two ways: "permission denied" for a missing privilege,
        // "must be owner" for dropping a table that belongs to another role.
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(r.err.contains("permission denied") || r.err.contains("must be owner"))
            << r.err.toStdString();
    }
    // Counts different serials, not rows. Had the UPDATE gone through, all three would read PY-X
    // and the count would be 1.
    EXPECT_EQ(Psql(database, "pyralo_owner",
                   "SELECT COUNT(DISTINCT serial) FROM events WHERE serial LIKE 'PY-_'")
                  .out.trimmed(),
              "3");
}

// A lab whose server closes databases and the public schema to PUBLIC: the
// grants file opens what the stations need to their group, nothing more.
TEST_F(LabRecords, TheGrantsLetStationsInWhereTheServerIsClosedToPublic) {
    RecordLocally("bench1", 4);
    // The rights are taken from PUBLIC as well as from the group, because every role has what
    // PUBLIC has; revoking from the group alone would change nothing for the stations.
    for (const QString& sql :
         {"REVOKE CONNECT, TEMP ON DATABASE " + database + " FROM PUBLIC, pyralo_station",
          QStringLiteral("REVOKE ALL ON SCHEMA public FROM PUBLIC, pyralo_station")})
        ASSERT_EQ(Psql(database, "pyralo_owner", sql).exitCode, 0) << sql.toStdString();
    // The push must fail first. Only then does its later success show that the grants file made
    // the difference.
    const TRun closed = Push("bench1", "bench1");
    EXPECT_EQ(closed.exitCode, 1);
    EXPECT_TRUE(closed.err.contains("permission denied")) << closed.err.toStdString();

    // By default psql goes on after a failed statement in a file and still ends with 0.
    // ON_ERROR_STOP makes such a failure visible in the exit code, and -X keeps a personal psqlrc
    // out of it.
    const TRun granted = RunProgram(
        "psql", {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", PgDir(), "-p", PgPort(), "-U",
                 "pyralo_owner", "-d", database, "-f", PYRALO_RECORDS_SQL "/postgresql/grants.sql"});
    ASSERT_EQ(granted.exitCode, 0) << granted.err.toStdString();
    const TRun pushed = Push("bench1", "bench1");
    EXPECT_EQ(pushed.exitCode, 0) << pushed.err.toStdString();
    EXPECT_EQ(Pending("bench1"), 0);
    // The TEMP right was revoked above and must not come back with the grants.
    EXPECT_EQ(Psql(database, "bench1", "CREATE TEMP TABLE t (x int)").exitCode, 1)
        << "no more than the stations need";
}

TEST_F(LabRecords, ADatabaseWithANewerSchemaGetsNothing) {
    RecordLocally("bench1", 5);
    // A row with version 2 is added to the table. The push has to notice it before sending
    // anything.
    ASSERT_EQ(
        Psql(database, "pyralo_owner", "INSERT INTO schema_version (version) VALUES (2)").exitCode,
        0);
    const TRun r = Push("bench1", "bench1");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("schema version 2")) << r.err.toStdString();
    EXPECT_EQ(Psql(database, "pyralo_owner", "SELECT COUNT(*) FROM events").out.trimmed(), "0");
    // Refusing must leave both sides as they were: no event in the lab and all five still waiting
    // at the station.
    EXPECT_EQ(Pending("bench1"), 5);
}

// The window's pusher: it pushes on its own thread when started and when
// kicked, and says why when the server is away.
TEST_F(LabRecords, TheBackgroundPusherSendsWhenKickedAndSaysWhyItCouldNot) {
    QStringList ids = RecordLocally("bench1", 20);
    StationEnv("bench1", "bench1");
    const QString labDatabase =
        QStringLiteral("host=%1 port=%2 dbname=%3 user=bench1").arg(PgDir(), PgPort(), database);
    TBackgroundPusher pusher(LocalPath("bench1"), labDatabase);
    // Waits for the next `pushed` signal and returns what it carried. Connection and timer both
    // belong to the local loop and end with it, so the lambda cannot be called once the variables
    // it refers to are gone.
    const auto nextPush = [&] {
        // The -1 remains if no signal comes within 60 seconds. It equals none of the expected
        // counts, so a pusher that stays silent fails the test instead of hanging it.
        std::pair<qint64, QString> result{-1, QString()};
        QEventLoop loop;
        QObject::connect(&pusher, &TBackgroundPusher::pushed, &loop,
                         [&](qint64 sent, const QString& problem) {
                             result = {sent, problem};
                             loop.quit();
                         });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        return result;
    };
    auto first = nextPush(); // the push on starting
    EXPECT_EQ(first.first, 20) << first.second.toStdString();
    ids += RecordLocally("bench1", 5);
    // The events must be recorded before the kick, so that this push finds them. It reports 5, not
    // 25, because the first 20 are already noted as pushed.
    pusher.Kick();
    auto second = nextPush();
    EXPECT_EQ(second.first, 5) << second.second.toStdString();
    ExpectEachOnce(ids);

    // Port 1 stands for a server that does not answer. Everything recorded has been pushed by now,
    // so the message also shows that the pusher contacts the server when it has nothing to send.
    TBackgroundPusher nowhere(LocalPath("bench1"),
                              "host=" + PgDir() + " port=1 dbname=none user=bench1");
    QEventLoop loop;
    QString problem;
    QObject::connect(&nowhere, &TBackgroundPusher::pushed, &loop, [&](qint64, const QString& p) {
        problem = p;
        loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(problem.contains("cannot be reached")) << problem.toStdString();
}
