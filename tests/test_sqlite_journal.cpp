// The station records as the command-line client's Qt-free path appends them
// (SQLite's C library), against the Qt programs: rows read back by the Qt SQL
// reader and by Python's sqlite3, the same fallback line and the same messages
// as the Qt recorder for a journal that is locked or has become newer, and the
// cases it leaves to the Qt programs.
#include "ConnectedFacts.h"
#include "LocalRecords.h"
#include "RecordsSchema.h"
#include "SqliteJournal.h"
#include "StationRecorder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <set>

using namespace pyralo;

namespace {

QJsonObject readWithPython(const QString& db) {
    QProcess p;
    p.start("/usr/bin/python3", {QStringLiteral(PYRALO_TEST_TOOLS "/read_records.py"), db});
    p.waitForFinished(30000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QString runSql(const QString& db, const QString& sql) {
    QProcess p;
    p.start("/usr/bin/python3",
            {QStringLiteral(PYRALO_TEST_TOOLS "/read_records.py"), db, "--try", sql});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

TFactorySettings factory() {
    TFactorySettings f;
    f.OEMType = 1;
    f.HardwareVersion = 10;
    f.FirmwareVersion = 12;
    const char serial[] = "PY-\x1b\xe9\"7";
    std::copy(serial, serial + sizeof serial - 1, f.SerialNumber.begin());
    const char name[] = "Bench\\unit";
    std::copy(name, name + sizeof name - 1, f.DeviceName.begin());
    return f;
}

TCalibrationSettings calibration() {
    TCalibrationSettings c;
    c.CalibrationDate = {2025, 6, 30};
    return c;
}

TJournalRow row(const std::string& clock = {}) {
    const TFactorySettings f = factory();
    return {NewEventId(),
            *EventStationName(),
            *EventUserName(),
            EventUtcTimeNow(),
            clock,
            TextFieldUtf8(f.SerialNumber),
            TextFieldUtf8(f.DeviceName),
            "connected",
            ConnectedPayloadText(f, calibration())};
}

// A journal the Qt programs made, as on a station after its first use.
struct TJournalFile {
    QTemporaryDir dir;
    QString path = dir.filePath("records.sqlite");
    TJournalFile() { TLocalRecords made(path); }
    std::string Path() const { return path.toStdString(); }
};

// Holds the journal's write lock from another connection while it lives.
class TWriteLock {
public:
    explicit TWriteLock(const std::string& path) {
        sqlite3_open(path.c_str(), &FDb);
        EXPECT_EQ(sqlite3_exec(FDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~TWriteLock() {
        sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(FDb);
    }

private:
    sqlite3* FDb = nullptr;
};

QString qtRecorderNotice(const QString& path) {
    QString told;
    TStationRecorder recorder(path, [&](const QString& m) { told = m; });
    const TFactorySettings f = factory();
    recorder.Record(TEventKind::Connected, RecordedInstrument(f),
                    ConnectedPayload(f, calibration()));
    return told;
}

} // namespace

TEST(SqliteJournal, RowsReadBackAsTheQtProgramsWriteThem) {
    TJournalFile file;
    const auto journal = TSqliteJournal::OpenForAppend(file.Path());
    ASSERT_TRUE(journal);
    const TJournalRow plain = row();
    const TJournalRow clocked = row("2030-01-02T03:04:05");
    EXPECT_EQ(journal->Record(plain, "connected"), "");
    EXPECT_EQ(journal->Record(clocked, "connected"), "");
    // One the Qt recorder writes, for every column's form.
    EXPECT_EQ(qtRecorderNotice(file.path), "");

    const std::vector<TRecordEvent> events = TLocalRecords(file.path).History();
    ASSERT_EQ(events.size(), 3u);
    const TRecordEvent& qt = events[0];
    const TRecordEvent& first = events[2];
    EXPECT_EQ(first.Id.toStdString(), plain.Id);
    EXPECT_EQ(first.Station, qt.Station);
    EXPECT_EQ(first.User, qt.User);
    EXPECT_EQ(first.Serial, qt.Serial);
    EXPECT_EQ(first.Serial, QString::fromUtf8("PY-\x1b\xc3\xa9\"7"));
    EXPECT_EQ(first.DeviceName, qt.DeviceName);
    EXPECT_EQ(first.Kind, TEventKind::Connected);
    EXPECT_EQ(first.Payload, qt.Payload);
    EXPECT_EQ(UtcText(first.PcTime).toStdString(), plain.PcTime);
    EXPECT_EQ(events[1].InstrumentClock, "2030-01-02T03:04:05");

    // Python's sqlite3 sees the clock not read as NULL, as the Qt programs store it.
    const QJsonArray rows = readWithPython(file.path)["events"].toArray();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[0].toObject()["instrument_clock"].isNull());
    EXPECT_TRUE(rows[2].toObject()["instrument_clock"].isNull());
    EXPECT_EQ(rows[1].toObject()["instrument_clock"].toString(), "2030-01-02T03:04:05");
    EXPECT_EQ(rows[0].toObject()["payload"], rows[2].toObject()["payload"]);
}

// What it does not do itself is left to the Qt programs before anything is
// sent: a file not made yet, a link in its place, not a database, an older or
// newer schema, an event waiting in the fallback file.
TEST(SqliteJournal, LeavesToTheQtProgramsWhatTheyDoThemselves) {
    QTemporaryDir dir;
    EXPECT_FALSE(TSqliteJournal::OpenForAppend(dir.filePath("none.sqlite").toStdString()));

    TJournalFile made;
    ASSERT_TRUE(TSqliteJournal::OpenForAppend(made.Path()));
    const QString link = dir.filePath("link.sqlite");
    ASSERT_TRUE(QFile::link(made.path, link));
    EXPECT_FALSE(TSqliteJournal::OpenForAppend(link.toStdString()));

    const QString text = dir.filePath("text.sqlite");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    EXPECT_FALSE(TSqliteJournal::OpenForAppend(text.toStdString()));

    const QString empty = dir.filePath("empty.sqlite");
    ASSERT_EQ(runSql(empty, "CREATE TABLE other (x)"), "ok");
    EXPECT_FALSE(TSqliteJournal::OpenForAppend(empty.toStdString()));

    TJournalFile newer;
    ASSERT_EQ(runSql(newer.path, QStringLiteral("INSERT INTO schema_version VALUES (%1, 'later')")
                                     .arg(KnownSchemaVersion(TRecordsEngine::SQLite) + 1)),
              "ok");
    EXPECT_FALSE(TSqliteJournal::OpenForAppend(newer.Path()));

    TJournalFile waiting;
    QFile fallback(QString::fromStdString(JournalFallbackPath(waiting.Path())));
    ASSERT_TRUE(fallback.open(QIODevice::WriteOnly));
    fallback.close();
    EXPECT_FALSE(TSqliteJournal::OpenForAppend(waiting.Path()));
}

// A journal another program holds longer than the wait: the event goes to the
// fallback file in the Qt recorder's line, the user is told in its words, and
// the Qt programs take it back later.
TEST(SqliteJournal, ALockedJournalKeepsTheEventAsTheQtRecorderKeepsIt) {
    TJournalFile file;
    const auto journal = TSqliteJournal::OpenForAppend(file.Path());
    ASSERT_TRUE(journal);
    const TJournalRow kept = row("2031-01-01T00:00:00");
    std::string notice;
    QString qtNotice;
    {
        TWriteLock other(file.Path());
        notice = journal->Record(kept, "connected");
        qtNotice = qtRecorderNotice(file.path);
    }
    EXPECT_EQ(QString::fromStdString(notice), qtNotice);
    EXPECT_EQ(notice, "The station records could not be written (The records schema could not be "
                      "made: database is locked Unable to fetch row); this connected event is kept "
                      "in " +
                          JournalFallbackPath(file.Path()) + " and added to them later.");

    QFile fallback(QString::fromStdString(JournalFallbackPath(file.Path())));
    ASSERT_TRUE(fallback.open(QIODevice::ReadOnly));
    const std::vector<TRecordEvent> waiting = ReadFallbackEvents(fallback.readAll());
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(waiting[0].Id.toStdString(), kept.Id);
    EXPECT_EQ(FallbackLine(waiting[0]).toStdString(), JournalFallbackLine(kept));

    EXPECT_EQ(qtRecorderNotice(file.path), "");
    EXPECT_FALSE(fallback.exists());
    EXPECT_EQ(TLocalRecords(file.path).Count(), 3);
}

// A journal made newer by another program after it was opened gets nothing,
// said as the Qt programs say it.
TEST(SqliteJournal, AJournalThatBecameNewerGetsNothing) {
    TJournalFile file;
    const auto journal = TSqliteJournal::OpenForAppend(file.Path());
    ASSERT_TRUE(journal);
    ASSERT_EQ(runSql(file.path, QStringLiteral("INSERT INTO schema_version VALUES (%1, 'later')")
                                    .arg(KnownSchemaVersion(TRecordsEngine::SQLite) + 1)),
              "ok");
    const std::string notice = journal->Record(row(), "connected");
    EXPECT_EQ(QString::fromStdString(notice), qtRecorderNotice(file.path));
    const int known = KnownSchemaVersion(TRecordsEngine::SQLite);
    EXPECT_NE(notice.find("have schema version " + std::to_string(known + 1) +
                          "; this program knows versions up to " + std::to_string(known) +
                          ". Nothing was written to them."),
              std::string::npos)
        << notice;
    EXPECT_EQ(readWithPython(file.path)["events"].toArray().size(), 0);
}

// The stamps are the Qt recorder's: a version-4 UUID in lower case, the host
// and the account, the PC's UTC time to the millisecond; the path is the one
// the Qt programs take, or none where they might read the variables otherwise.
TEST(SqliteJournal, StampsAndPathAreTheQtProgramsOwn) {
    std::set<std::string> ids;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = NewEventId();
        const QUuid parsed = QUuid::fromString(QString::fromStdString(id));
        ASSERT_FALSE(parsed.isNull()) << id;
        EXPECT_EQ(parsed.version(), QUuid::Random);
        EXPECT_EQ(parsed.variant(), QUuid::DCE);
        EXPECT_EQ(parsed.toString(QUuid::WithoutBraces).toStdString(), id);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 1000u);
    EXPECT_EQ(QString::fromStdString(*EventStationName()), TStationRecorder::StationName());
    EXPECT_EQ(QString::fromStdString(*EventUserName()), TStationRecorder::UserName());
    const std::optional<QDateTime> now = UtcFromText(QString::fromStdString(EventUtcTimeNow()));
    ASSERT_TRUE(now);
    EXPECT_LE(std::abs(now->msecsTo(QDateTime::currentDateTimeUtc())), 1000);

    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    for (const char* data : {"/srv/station/data", ""}) {
        qputenv("XDG_DATA_HOME", data);
        EXPECT_EQ(QString::fromStdString(DefaultJournalPath().value_or("")), DefaultRecordsPath())
            << data;
    }
    for (const char* unclean :
         {"/srv/station/data/", "relative/data", "/srv//data", "/srv/./data"}) {
        qputenv("XDG_DATA_HOME", unclean);
        EXPECT_FALSE(DefaultJournalPath()) << unclean;
    }
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("HOME");
    EXPECT_FALSE(DefaultJournalPath());
    qputenv("XDG_DATA_HOME", savedData);
    qputenv("HOME", savedHome);
}
