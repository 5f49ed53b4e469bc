// The real program in demo mode, as a process: the simulated instrument gets a
// history of its own (connecting it records in demo-records.sqlite; the
// station's own records file is never made or written, nor, with it, anything
// sent to a lab's database), and a signal ends the program as closing its
// window would, with 128 + the signal's number.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// kind|serial of every event in the file, read with Qt's own driver.
QStringList eventsIn(const QString& path) {
    QStringList events;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("read"));
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT kind, serial FROM events ORDER BY pc_time_utc")))
                while (q.next())
                    events << q.value(0).toString() + "|" + q.value(1).toString();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("read"));
    return events;
}

} // namespace

// PYRALO2 --demo --demo-autoconnect with data and settings folders of its own,
// until the demo's instrument is connected (its event recorded) or a minute passed.
class DemoProgram : public ::testing::Test {
protected:
    QTemporaryDir home;
    QString data = home.filePath("data");
    QProcess program;
    QStringList events; // kind|serial in the demo's records once connected

    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        QDir().mkpath(data);
        QDir().mkpath(home.filePath("config"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_DATA_HOME", data);
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        program.setProcessEnvironment(env);
        program.start(PYRALO_PROGRAM_PATH, {"--demo", "--demo-autoconnect", "--no-splash"});
        ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();
        const QString demoRecords = data + "/PYRALO2/demo-records.sqlite";
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000 && program.state() == QProcess::Running) {
            if (QFile::exists(demoRecords) && !(events = eventsIn(demoRecords)).isEmpty())
                break;
            QThread::msleep(100);
        }
    }
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    }
};

TEST_F(DemoProgram, TheSimulatedInstrumentsEventsStayOutOfTheStationsRecords) {
    program.terminate();
    program.waitForFinished(20000);
    EXPECT_EQ(events.join(", ").toStdString(), "connected|PY-0012345")
        << program.readAllStandardError().toStdString();
    EXPECT_FALSE(QFile::exists(data + "/PYRALO2/records.sqlite"))
        << "the station's own records were made by the demo";
}

// Killed by a signal the program would leave a calibration's voltage on: it
// takes SIGTERM, SIGINT and SIGHUP itself, ends as its window closes, and says so.
TEST_F(DemoProgram, ASignalEndsTheProgramAsClosingItsWindowWouldAndSaysSo) {
    ASSERT_FALSE(events.isEmpty()) << "connected: " << program.readAllStandardError().toStdString();
    program.terminate(); // SIGTERM
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
    EXPECT_EQ(program.exitCode(), 128 + 15);
    EXPECT_TRUE(program.readAllStandardError().contains("PYRALO2: stopped by SIGTERM."));
}
