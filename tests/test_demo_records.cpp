// The demo mode's simulated instrument gets a history of its own: connecting it
// records in demo-records.sqlite, and the station's own records file is never
// made or written (nor, with it, anything sent to a lab's database).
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

TEST(DemoRecords, TheSimulatedInstrumentsEventsStayOutOfTheStationsRecords) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString data = home.filePath("data"), config = home.filePath("config");
    QDir().mkpath(data);
    QDir().mkpath(config);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_DATA_HOME", data);
    env.insert("XDG_CONFIG_HOME", config);
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(PYRALO_PROGRAM_PATH, {"--demo", "--demo-autoconnect", "--no-splash"});
    ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();

    const QString demoRecords = data + "/PYRALO2/demo-records.sqlite";
    QStringList events;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000 && program.state() == QProcess::Running) {
        if (QFile::exists(demoRecords) && !(events = eventsIn(demoRecords)).isEmpty())
            break;
        QThread::msleep(100);
    }
    program.terminate();
    program.waitForFinished(20000);
    EXPECT_EQ(events.join(", ").toStdString(), "connected|PY-0012345")
        << program.readAll().toStdString();
    EXPECT_FALSE(QFile::exists(data + "/PYRALO2/records.sqlite"))
        << "the station's own records were made by the demo";
}
