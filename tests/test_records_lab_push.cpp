// How a push meets the real PostgreSQL of the suite (scripts/test-postgres.sh)
// on the way: cut off in its COPY or at its COMMIT, its transactions at their
// limits, refused for an id the server holds, stopped by a row that does not
// check, and payloads at the edges of that check. Every event ends on the
// server once, and the station counts only what the server committed.
#include "LabDatabase.h"
#include "LabRecordsFixture.h"
#include "LabServer.h"
#include "LocalRecords.h"
#include "RecordsPusher.h"
#include "WaitFor.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace pyralo;
using namespace pyralo::test;

namespace {

// A psql session of the lab's owner holding what a push needs (a row's key, an
// advisory lock) from its first statements until End.
class THolder {
public:
    THolder(const QString& database, const QString& statements) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PGAPPNAME", "pyralo-test-holder");
        FPsql.setProcessEnvironment(env);
        FPsql.start("psql", {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", PgDir(), "-p", PgPort(),
                             "-U", "pyralo_owner", "-d", database});
        FPsql.write(statements.toUtf8() + '\n');
    }
    ~THolder() { End(QString()); }
    THolder(const THolder&) = delete;
    THolder& operator=(const THolder&) = delete;

    // Its last statements; then the session ends, and what it held is let go.
    void End(const QString& statements) {
        if (FPsql.state() == QProcess::NotRunning)
            return;
        FPsql.write(statements.toUtf8() + "\n\\q\n");
        FPsql.closeWriteChannel();
        if (!FPsql.waitForFinished(30000))
            FPsql.kill();
    }

private:
    QProcess FPsql;
};

// The first value the lab's owner reads with sql.
QString OwnerValue(const QString& database, const QString& sql) {
    return Psql(database, "pyralo_owner", sql).out.trimmed();
}

// The rows on the server grouped by the transaction that inserted each (xmin),
// in the order of their events: how many rows each transaction held.
QList<int> TransactionSizes(const QString& database) {
    QList<int> sizes;
    for (const QString& line :
         Psql(database, "pyralo_owner",
              "SELECT COUNT(*) FROM events GROUP BY xmin::text ORDER BY MIN(pc_time_utc)")
             .out.split('\n', Qt::SkipEmptyParts))
        sizes << line.toInt();
    return sizes;
}

// Adds rows to a station's file as another program could, after the rows
// there: each its station and payload as SQL expressions.
void StoreAsAnotherProgram(const QString& path, const QList<std::pair<QString, QString>>& rows) {
    QStringList args{
        "-c",
        "import sqlite3, sys, uuid\n"
        "c = sqlite3.connect(sys.argv[1])\n"
        "for station, payload in zip(sys.argv[2::2], sys.argv[3::2]):\n"
        "    c.execute('INSERT INTO events (id, station, user_name, pc_time_utc, '\n"
        "              'serial, device_name, kind, payload) VALUES (?, %s, '\n"
        "              \"'x', '2026-01-01T00:00:00.000Z', 'PY-1', 'unit', \"\n"
        "              \"'download', %s)\" % (station, payload), (str(uuid.uuid4()),))\n"
        "c.commit()\n",
        path};
    for (const auto& [station, payload] : rows)
        args << station << payload;
    const TRun stored = RunProgram("/usr/bin/python3", args);
    ASSERT_EQ(stored.exitCode, 0) << stored.err.toStdString();
}

} // namespace

// A push cut off in its COPY (waiting for a row's key another session holds)
// or at its COMMIT (waiting in a trigger for an advisory lock): by SIGKILL, by
// the end of its server process or by the server stopping. The station counts
// nothing of it; started again, its push leaves every event on the server once,
// whatever the server kept of the cut one.
TEST_F(LabRecords, APushCutOffInItsCopyOrAtItsCommitLeavesEveryEventOnceWhenStartedAgain) {
    enum class TAt { Copy, Commit };
    enum class TCut { Kill, EndServerProcess, StopServer };
    const struct {
        const char* name;
        TAt at;
        TCut cut;
        const char* holderEnd;
        int keptOnTheServer; // rows there once the cut push is over; -1: all of them
    } cases[] = {
        {"killed in its COPY; the key it waits for is let go", TAt::Copy, TCut::Kill, "ROLLBACK;",
         0},
        {"killed in its COPY; the key it waits for is committed elsewhere", TAt::Copy, TCut::Kill,
         "COMMIT;", 1},
        {"killed at its COMMIT; the server commits without it", TAt::Commit, TCut::Kill, "", -1},
        {"its server process ends at its COMMIT", TAt::Commit, TCut::EndServerProcess, "", 0},
        {"its server stops at its COMMIT", TAt::Commit, TCut::StopServer, "", 0},
    };
    const TServerBackAtEnd serverBack;
    constexpr int Events = 100;
    constexpr int HeldKey = 50;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString station = QStringLiteral("cut%1").arg(++n);
        const QStringList ids = NewCase(station, Events);
        std::unique_ptr<THolder> holder;
        if (c.at == TAt::Copy) {
            holder = std::make_unique<THolder>(
                database, "BEGIN; INSERT INTO events (id, station, user_name, pc_time_utc, serial, "
                          "device_name, kind, payload) VALUES ('" +
                              ids[HeldKey] +
                              "', 'elsewhere', 'x', now(), 'PY-0', 'unit', 'download', '{}');");
            ASSERT_TRUE(WaitFor([&] {
                return OwnerValue(database, "SELECT state FROM pg_stat_activity WHERE "
                                            "application_name = 'pyralo-test-holder'") ==
                       "idle in transaction";
            }));
        } else {
            for (const char* sql :
                 {"CREATE FUNCTION held_at_commit() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                  "PERFORM pg_advisory_xact_lock_shared(4711); RETURN NULL; END $$",
                  "CREATE CONSTRAINT TRIGGER held_at_commit AFTER INSERT ON events DEFERRABLE "
                  "INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION held_at_commit()"})
                ASSERT_EQ(Psql(database, "pyralo_owner", sql).exitCode, 0) << sql;
            holder = std::make_unique<THolder>(database, "SELECT pg_advisory_lock(4711);");
            ASSERT_TRUE(WaitFor([&] {
                return OwnerValue(database, "SELECT COUNT(*) FROM pg_locks WHERE locktype = "
                                            "'advisory' AND granted") == "1";
            }));
        }
        QProcess push;
        push.setProcessEnvironment(StationEnv(station, "bench1"));
        push.start(PYRALO_CLI_TEST_SERVICE_PATH, {"records", "push"});
        const QString waiting =
            QStringLiteral("SELECT pid FROM pg_stat_activity WHERE usename = 'bench1' AND "
                           "wait_event_type = 'Lock' AND query LIKE '%1%'")
                .arg(c.at == TAt::Copy ? "COPY" : "COMMIT");
        ASSERT_TRUE(WaitFor([&] { return !OwnerValue(database, waiting).isEmpty(); }, 60000))
            << push.readAllStandardError().toStdString();
        switch (c.cut) {
        case TCut::Kill:
            ::kill(static_cast<pid_t>(push.processId()), SIGKILL);
            break;
        case TCut::EndServerProcess:
            ASSERT_EQ(Psql(database, "pyralo_owner",
                           "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                           "usename = 'bench1'")
                          .exitCode,
                      0);
            break;
        case TCut::StopServer:
            ASSERT_EQ(PgCtl("stop").exitCode, 0);
            ASSERT_EQ(PgCtl("start").exitCode, 0);
            break;
        }
        ASSERT_TRUE(push.waitForFinished(60000));
        if (c.cut != TCut::Kill) {
            EXPECT_EQ(push.exitCode(), 1);
            EXPECT_TRUE(push.readAllStandardError().startsWith(
                "The events could not be sent to the lab database"));
        }
        holder->End(c.holderEnd);
        // Whatever the server does with the cut push is done once its session is gone.
        ASSERT_TRUE(WaitFor([&] {
            return OwnerValue(database,
                              "SELECT COUNT(*) FROM pg_stat_activity WHERE usename = 'bench1'") ==
                   "0";
        }));
        EXPECT_EQ(LabIds().size(), c.keptOnTheServer < 0 ? Events : c.keptOnTheServer);
        EXPECT_EQ(Pending(station), Events) << "nothing counted as pushed";

        Psql(database, "pyralo_owner", "DROP TRIGGER IF EXISTS held_at_commit ON events");
        Psql(database, "pyralo_owner", "DROP FUNCTION IF EXISTS held_at_commit()");
        const TRun again = Push(station, "bench1");
        ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
        ExpectEachOnce(ids);
        EXPECT_EQ(Pending(station), 0);
    }
}

// A push's transactions end at their limits; one whose COPY the server refuses
// for an id it holds (another push came first) goes again through the
// statement that keeps one row per id, and the push goes on after it.
TEST_F(LabRecords, TransactionsEndAtTheirLimitsAndOneRefusedForAHeldIdGoesAgain) {
    constexpr int Events = 20;
    const struct {
        const char* name;
        TPushLimits limits;
        int held; // the event the server holds already; -1: none
        QList<int> sizes;
    } cases[] = {
        {"seven rows each", {7, 64 << 20}, -1, {7, 7, 6}},
        {"each row passes the byte limit", {50000, 1}, -1, QList<int>(Events, 1)},
        {"all in one", {}, -1, {20}},
        // The held row came in a transaction of its own; the rest of the refused
        // transaction went again in one statement.
        {"the second transaction meets a held id", {7, 64 << 20}, 10, {7, 6, 1, 6}},
        {"the very first row is held", {}, 0, {1, 19}},
        {"the very last row is held", {}, 19, {19, 1}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString station = QStringLiteral("limits%1").arg(++n);
        const QStringList ids = NewCase(station, Events);
        TLocalRecords local(LocalPath(station));
        if (c.held >= 0) {
            // The same event, as it reached the server from elsewhere.
            const TEventRow row = local.HistoryRows().at(std::size_t(Events - 1 - c.held));
            ASSERT_EQ(row.Id, ids[c.held]);
            ASSERT_EQ(Psql(database, "pyralo_owner",
                           QStringLiteral("INSERT INTO events (id, station, user_name, "
                                          "pc_time_utc, serial, device_name, kind, payload) "
                                          "VALUES ('%1', '%2', 'x', '%3', 'PY-0', 'unit', "
                                          "'download', '{}')")
                               .arg(row.Id, row.Station, row.PcTime))
                          .exitCode,
                      0);
        }
        TLabDatabase labDatabase(lab.Setting("bench1"));
        EXPECT_EQ(PushPendingEvents(local, labDatabase, c.limits), Events);
        ExpectEachOnce(ids);
        EXPECT_EQ(local.PendingCount(), 0);
        EXPECT_EQ(TransactionSizes(database), c.sizes);
    }
}

// A row in the station's file that does not check (others could have written
// it) stops the push after the rows before it, saying what is wrong; it and
// the rows after it wait.
TEST_F(LabRecords, ARowThatDoesNotCheckStopsThePushAfterTheRowsBeforeIt) {
    const struct {
        const char* name;
        const char* station; // as SQL
        const char* payload; // as SQL
        const char* refusal;
    } cases[] = {
        {"payload not an object", "'bench1'", "'[1]'",
         "The record's payload is not a JSON object."},
        {"payload the server's jsonb refuses", "'bench1'", R"('{"a":"\u0000"}')",
         "The record's payload is not a JSON object."},
        {"station not UTF-8", "CAST(X'62ff' AS TEXT)", "'{}'",
         "The record's station is not text (UTF-8 without NUL)."},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString station = QStringLiteral("damaged%1").arg(++n);
        const QStringList before = NewCase(station, 5);
        ASSERT_NO_FATAL_FAILURE(StoreAsAnotherProgram(
            LocalPath(station), {{QLatin1String(c.station), QLatin1String(c.payload)}}));
        RecordLocally(station, 4);
        const TRun pushed = Push(station, "bench1");
        EXPECT_EQ(pushed.exitCode, 1);
        EXPECT_EQ(pushed.err.trimmed().toStdString(), c.refusal);
        ExpectEachOnce(before);
        EXPECT_EQ(Pending(station), 5) << "the damaged row and the four after it";
    }
}

// Payloads at the edges of what the station's check takes, as another program
// could have written them, reach the server's jsonb as written.
TEST_F(LabRecords, PayloadsAtTheEdgesOfTheCheckArrive) {
    const struct {
        QString payload;  // as SQL
        const char* read; // what the server reads of it
        QString value;
    } cases[] = {
        {R"('{"a":1.7976931348623157e308}')", "payload->>'a'",
         "17976931348623157" + QString(292, '0')},
        {R"('{"a":5e-324}')", "payload->>'a'", "0." + QString(323, '0') + "5"},
        {R"('{"a":"\uD83D\uDE00 \u00e9 \/"}')", "payload->>'a'",
         QString::fromUtf8("\xF0\x9F\x98\x80 \xC3\xA9 /")},
        // U+10FFFF, the last there is (psql shows it as nothing: read as bytes)
        {QString::fromUtf8("'{\"a\":\"\xF4\x8F\xBF\xBF\"}'"),
         "encode(convert_to(payload->>'a', 'UTF8'), 'hex')", "f48fbfbf"},
        {R"('{"a":1,"a":2}')", "payload->>'a'", "2"},
        {"'{\"a\":" + QString(1023, '[') + QString(1023, ']') + "}'", "length(payload->>'a')",
         "2046"},
    };
    QList<std::pair<QString, QString>> rows;
    for (const auto& c : cases)
        rows.append({"'bench1'", c.payload});
    TLocalRecords{LocalPath("bench1")}; // the file, made as the program makes it
    ASSERT_NO_FATAL_FAILURE(StoreAsAnotherProgram(LocalPath("bench1"), rows));
    const TRun pushed = Push("bench1", "bench1");
    ASSERT_EQ(pushed.exitCode, 0) << pushed.err.toStdString();
    EXPECT_EQ(Pending("bench1"), 0);
    EXPECT_EQ(TLocalRecords(LocalPath("bench1")).Count(), qint64(std::size(cases)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload.left(60).toStdString());
        // Found by the payload's own text as stored: jsonb keeps it apart.
        const TRun read = Psql(database, "pyralo_owner",
                               QStringLiteral("SELECT %1 FROM events WHERE payload = CAST(%2 AS "
                                              "jsonb)")
                                   .arg(QLatin1String(c.read), c.payload));
        ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
        EXPECT_EQ(read.out.trimmed(), c.value);
    }
}
