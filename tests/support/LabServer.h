// The real PostgreSQL 15 the station-records tests push to, started by
// scripts/test.sh (scripts/test-postgres.sh): its client psql, independent of
// Qt's driver, its pg_ctl, and a fresh database per test with the schema and
// rights a lab's administrator applies. Without the server these tests fail:
// they are never skipped. Needs PYRALO_RECORDS_SQL.
#pragma once

#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <gtest/gtest.h>

#include <unistd.h>

namespace pyralo::test {

inline QString PgDir() {
    return qEnvironmentVariable("PYRALO_TEST_PG_DIR");
}
inline QString PgPort() {
    return qEnvironmentVariable("PYRALO_TEST_PG_PORT", "5432");
}
inline QString PgBin() {
    return qEnvironmentVariable("PYRALO_TEST_PG_BIN", "/usr/lib/postgresql/15/bin");
}

struct TRun {
    int exitCode = -1;
    QString out, err;
};

inline TRun RunProgram(const QString& program, const QStringList& args,
                       const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// psql, independent of Qt's driver; one value per line, no headers.
inline TRun Psql(const QString& database, const QString& role, const QString& sql) {
    return RunProgram("psql", {"-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", PgDir(), "-p",
                               PgPort(), "-U", role, "-d", database, "-c", sql});
}

// The server as the user it runs as (postgres when the tests run as root).
inline TRun PgCtl(const QString& action) {
    QStringList args{PgBin() + "/pg_ctl",    "-D", PgDir() + "/data", "-w", "-m", "fast", "-l",
                     PgDir() + "/server.log"};
    if (action == "start")
        args << "-o"
             << QStringLiteral("-k %1 -c listen_addresses= -p %2 -c fsync=off")
                    .arg(PgDir(), PgPort());
    args << action;
    if (::geteuid() == 0)
        return RunProgram("runuser", QStringList{"-u", "postgres", "--"} + args);
    return RunProgram(args.takeFirst(), args);
}

// A database of its own on the test server, made as a lab's administrator
// makes one (the schema files, grants.sql, a login role per station), and
// dropped at the end.
class TLabTestDatabase {
public:
    TLabTestDatabase() = default;
    TLabTestDatabase(const TLabTestDatabase&) = delete;
    TLabTestDatabase& operator=(const TLabTestDatabase&) = delete;
    ~TLabTestDatabase() {
        if (!FName.isEmpty())
            Psql("postgres", "pyralo_owner", "DROP DATABASE IF EXISTS " + FName + " WITH (FORCE)");
    }

    // Use with ASSERT_NO_FATAL_FAILURE.
    void Create(const QStringList& stationRoles) {
        ASSERT_FALSE(PgDir().isEmpty()) << "PYRALO_TEST_PG_DIR is not set: run scripts/test.sh, or "
                                           "eval \"$(scripts/test-postgres.sh start)\" first";
        FName = "records_" + QUuid::createUuid().toString(QUuid::Id128).left(12);
        const TRun created = Psql("postgres", "pyralo_owner", "CREATE DATABASE " + FName);
        ASSERT_EQ(created.exitCode, 0)
            << "the test server does not answer: " << created.err.toStdString();
        for (const char* file : {"0001_events.sql", "grants.sql"}) {
            const TRun applied =
                RunProgram("psql", {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-1", "-h", PgDir(), "-p",
                                    PgPort(), "-U", "pyralo_owner", "-d", FName, "-f",
                                    QStringLiteral(PYRALO_RECORDS_SQL "/postgresql/") + file});
            ASSERT_EQ(applied.exitCode, 0) << file << ": " << applied.err.toStdString();
        }
        for (const QString& role : stationRoles)
            Psql(FName, "pyralo_owner",
                 QStringLiteral(
                     "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '%1') THEN "
                     "CREATE ROLE %1 LOGIN IN ROLE pyralo_station; END IF; END $$")
                     .arg(role));
    }

    const QString& Name() const { return FName; }
    // The [Records] Database setting of a station logging in as role.
    QString Setting(const QString& role) const {
        return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4")
            .arg(PgDir(), PgPort(), FName, role);
    }

    // Every id in the database with how often it is there.
    QMap<QString, int> Ids() const {
        const TRun r = Psql(FName, "pyralo_owner", "SELECT id, COUNT(*) FROM events GROUP BY id");
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        QMap<QString, int> ids;
        for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts)) {
            const QStringList f = line.split('|');
            ids[f.value(0)] = f.value(1).toInt();
        }
        return ids;
    }

    // Each of ids exactly once, and nothing else.
    void ExpectEachOnce(const QStringList& ids) const {
        const QMap<QString, int> lab = Ids();
        EXPECT_EQ(lab.size(), ids.size());
        int missing = 0;
        for (const QString& id : ids)
            missing += lab.value(id) != 1;
        EXPECT_EQ(missing, 0) << "events missing or twice";
    }

private:
    QString FName;
};

// Starts the server again at the end of a test that stopped it, whatever
// failed in between: the other tests need it.
class TServerBackAtEnd {
public:
    ~TServerBackAtEnd() {
        if (Psql("postgres", "pyralo_owner", "SELECT 1").exitCode != 0)
            PgCtl("start");
    }
};

} // namespace pyralo::test
