// The station records library on a real SQLite file, read back with Python's
// own sqlite3 module: what is written, that it stays written, the fallback
// when the file cannot be written, a file newer than the program, due dates.
#include "CalibrationDue.h"
#include "LabDatabase.h"
#include "LocalRecords.h"
#include "RecordEvent.h"
#include "RecordsSchema.h"
#include "RecordsSettings.h"
#include "StationRecorder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

using namespace pyralo;

namespace {

QByteArray runReader(const QStringList& args) {
    QProcess p;
    p.start("/usr/bin/python3",
            QStringList{QStringLiteral(PYRALO_TEST_TOOLS "/read_records.py")} + args);
    p.waitForFinished(30000);
    if (p.exitCode() != 0)
        ADD_FAILURE() << "read_records.py failed: " << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

QJsonObject readRecords(const QString& db) {
    return QJsonDocument::fromJson(runReader({db})).object();
}

QString tryStatement(const QString& db, const QString& sql) {
    return QString::fromUtf8(runReader({db, "--try", sql})).trimmed();
}

TRecordEvent event(const QString& serial, TEventKind kind, const QString& utc,
                   const QJsonObject& payload = {}) {
    TRecordEvent e;
    e.Id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    e.Station = "bench-3";
    e.User = "jan";
    e.PcTime = *UtcFromText(utc);
    e.Serial = serial;
    e.DeviceName = "PYRALO " + serial;
    e.Kind = kind;
    e.Payload = payload;
    return e;
}

void writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

} // namespace

TEST(Records, FirstUseMakesAPrivateFileAndKeepsEveryFieldAsGiven) {
    QTemporaryDir dir;
    const QString path = dir.filePath("deep/PYRALO2/records.sqlite");
    TRecordEvent e =
        event("PY-0012345", TEventKind::Download, "2026-03-29T02:15:30.250Z",
              {{"File", "/data/PY-0012345.pyralo"}, {"Registrations", 3}, {"Partial", false}});
    e.InstrumentClock = "2026-03-29T02:30:00";
    e.User = QString::fromUtf8("jürgen 'o\"brien");
    {
        TLocalRecords records(path);
        records.Append(e);
        records.Append(e); // the same id twice stays one event
    }
    const QJsonObject read = readRecords(path);
    EXPECT_EQ(read["mode"].toString(), "600");
    const QJsonArray rows = read["events"].toArray();
    ASSERT_EQ(rows.size(), 1);
    const QJsonObject r = rows[0].toObject();
    EXPECT_EQ(r["id"].toString(), e.Id);
    EXPECT_EQ(r["station"].toString(), "bench-3");
    EXPECT_EQ(r["user_name"].toString(), QString::fromUtf8("jürgen 'o\"brien"));
    EXPECT_EQ(r["pc_time_utc"].toString(), "2026-03-29T02:15:30.250Z");
    EXPECT_EQ(r["instrument_clock"].toString(), "2026-03-29T02:30:00");
    // Read back here too: both times lie in the hour Amsterdam skips in spring.
    const std::vector<TRecordEvent> back = TLocalRecords(path).History();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(UtcText(back[0].PcTime), "2026-03-29T02:15:30.250Z");
    EXPECT_EQ(back[0].InstrumentClock, "2026-03-29T02:30:00");
    EXPECT_EQ(r["serial"].toString(), "PY-0012345");
    EXPECT_EQ(r["kind"].toString(), "download");
    EXPECT_EQ(r["payload"].toObject()["Registrations"].toInt(), 3);
    EXPECT_EQ(r["payload"].toObject()["File"].toString(), "/data/PY-0012345.pyralo");

    // An event whose clock was not read stores NULL, not an empty text; a name
    // not known (a null text) is stored empty, the event is not lost.
    TLocalRecords records(path);
    TRecordEvent unnamed = event("PY-1", TEventKind::Connected, "2026-03-02T00:00:00.000Z");
    unnamed.DeviceName = QString();
    records.Append(unnamed);
    const QJsonArray both = readRecords(path)["events"].toArray();
    ASSERT_EQ(both.size(), 2);
    EXPECT_TRUE(both[1].toObject()["instrument_clock"].isNull());
    EXPECT_EQ(both[1].toObject()["device_name"].toString(), "");
}

TEST(Records, WrittenEventsCannotBeChangedOrRemoved) {
    QTemporaryDir dir;
    const QString path = dir.filePath("records.sqlite");
    {
        TLocalRecords records(path);
        records.Append(event("PY-1", TEventKind::Calibration, "2026-01-01T00:00:00.000Z"));
    }
    for (const char* sql : {"UPDATE events SET serial = 'PY-2'", "DELETE FROM events"}) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(tryStatement(path, sql), "refused: station records are append-only");
    }
    EXPECT_EQ(readRecords(path)["events"].toArray()[0].toObject()["serial"].toString(), "PY-1");
}

TEST(Records, HistoryIsNewestFirstAndFiltersBySerialAndTime) {
    QTemporaryDir dir;
    TLocalRecords records(dir.filePath("records.sqlite"));
    records.Append(event("A", TEventKind::Connected, "2026-01-01T08:00:00.000Z"));
    records.Append(event("B", TEventKind::Download, "2026-01-02T08:00:00.000Z"));
    records.Append(event("A", TEventKind::Calibration, "2026-01-03T08:00:00.000Z"));
    records.Append(event("A", TEventKind::Download,
                         "2026-01-03T08:00:00.000Z")); // same time: in writing order

    const auto kinds = [](const std::vector<TRecordEvent>& events) {
        QStringList list;
        for (const auto& e : events)
            list << e.Serial + ":" + EventKindName(e.Kind);
        return list.join(' ');
    };
    const struct {
        THistoryFilter filter;
        const char* expected;
    } cases[] = {
        {{}, "A:download A:calibration B:download A:connected"},
        {{"A", {}, 0}, "A:download A:calibration A:connected"},
        {{"A", *UtcFromText("2026-01-02T00:00:00.000Z"), 0}, "A:download A:calibration"},
        {{"", *UtcFromText("2026-01-02T08:00:00.000Z"), 0}, "A:download A:calibration B:download"},
        {{"", {}, 1}, "A:download"},
        {{"C", {}, 0}, ""},
        {{"A' OR '1'='1", {}, 0}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(kinds(records.History(c.filter)).toStdString(), c.expected);
    }
    EXPECT_EQ(records.Count(), 4);
    EXPECT_EQ(records.PendingCount(), 4);
    const auto pending = records.Pending(2);
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].Kind, TEventKind::Connected) << "oldest first";
    records.MarkPushed({pending[0].Id, pending[1].Id}, *UtcFromText("2026-02-01T00:00:00.000Z"));
    EXPECT_EQ(records.PendingCount(), 2);
    EXPECT_EQ(UtcText(*records.LastPush()), "2026-02-01T00:00:00.000Z");
}

TEST(Records, AFileNewerThanTheProgramIsRefusedAndLeftAlone) {
    QTemporaryDir dir;
    const QString path = dir.filePath("records.sqlite");
    { TLocalRecords records(path); }
    const int known = KnownSchemaVersion(TRecordsEngine::SQLite);
    ASSERT_GE(known, 1);
    ASSERT_EQ(
        tryStatement(
            path, QStringLiteral("INSERT INTO schema_version VALUES (%1, 'later')").arg(known + 1)),
        "ok");
    try {
        TLocalRecords records(path);
        FAIL() << "a newer file was opened";
    } catch (const ERecordsError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("schema version %1").arg(known + 1)))
            << e.what();
    }
    EXPECT_EQ(QString::fromUtf8(runReader({path, "--versions"})).trimmed(),
              QStringLiteral("[%1]").arg(QStringList{"1", QString::number(known + 1)}.join(", ")));
}

// Qt keeps connections in a process-wide table: each opening, whether it
// succeeds or throws half way, must leave none there and no handle in use
// (Qt then warns and keeps the file or the server's socket open).
TEST(Records, EveryWayAnOpeningEndsLeavesNoConnectionBehind) {
    QTemporaryDir dir;
    const QString newer = dir.filePath("newer.sqlite");
    { TLocalRecords records(newer); }
    ASSERT_EQ(tryStatement(newer, QStringLiteral("INSERT INTO schema_version VALUES (%1, 'later')")
                                      .arg(KnownSchemaVersion(TRecordsEngine::SQLite) + 1)),
              "ok");
    writeFile(dir.filePath("a-file"), "not a folder");
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& m) { warnings << m; });
    struct TCase {
        const char* name;
        std::function<void()> open;
        bool throws;
    };
    const TCase cases[] = {
        {"a new file, written and read",
         [&] {
             TLocalRecords records(dir.filePath("new.sqlite"));
             records.Append(event("PY-1", TEventKind::Connected, "2026-01-01T00:00:00.000Z"));
             EXPECT_EQ(records.History().size(), 1u);
         },
         false},
        {"a file newer than the program", [&] { TLocalRecords records(newer); }, true},
        {"a folder that cannot be made",
         [&] { TLocalRecords records(dir.filePath("a-file/records.sqlite")); }, true},
        {"a file that is no database",
         [&] {
             writeFile(dir.filePath("junk.sqlite"), QByteArray(4096, 'x'));
             TLocalRecords records(dir.filePath("junk.sqlite"));
         },
         true},
        {"a lab setting with a password",
         [&] { TLabDatabase lab("host=/nowhere dbname=r password=secret"); }, true},
        {"a lab server that is not there",
         [&] { TLabDatabase lab("host=" + dir.path() + " port=1 dbname=r"); }, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        bool threw = false;
        try {
            c.open();
        } catch (const ERecordsError&) {
            threw = true;
        }
        EXPECT_EQ(threw, c.throws);
        EXPECT_EQ(QSqlDatabase::connectionNames(), QStringList());
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings, QStringList());
}

TEST(Records, AFailedWriteKeepsTheEventAsideTellsOnceAndTakesItBackLater) {
    QTemporaryDir dir;
    const QString path = dir.filePath("records.sqlite");
    // Not a database: every write fails until the file is replaced.
    writeFile(path, QByteArray(4096, 'x'));
    QStringList told;
    TStationRecorder recorder(path, [&](const QString& m) { told << m; });
    recorder.Record(TEventKind::Download, {"PY-7", "Bench unit", ""}, {{"Registrations", 1}});
    recorder.Record(TEventKind::Calibration, {"PY-7", "Bench unit", "2026-01-01T00:00:00"},
                    {{"Result", "completed"}});
    ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
    EXPECT_TRUE(told[0].contains(recorder.FallbackPath())) << told[0].toStdString();
    EXPECT_TRUE(QFile::exists(recorder.FallbackPath()));
    EXPECT_EQ(QFile::permissions(recorder.FallbackPath()) & (QFile::ReadGroup | QFile::ReadOther),
              0);

    ASSERT_TRUE(QFile::remove(path));
    recorder.Record(TEventKind::Connected, {"PY-7", "Bench unit", ""}, {});
    EXPECT_EQ(told.size(), 1);
    EXPECT_FALSE(QFile::exists(recorder.FallbackPath()));
    const QJsonArray rows = readRecords(path)["events"].toArray();
    QStringList kinds;
    for (const auto& r : rows)
        kinds << r.toObject()["kind"].toString();
    EXPECT_EQ(kinds.join(',').toStdString(), "download,calibration,connected");
    EXPECT_EQ(rows[1].toObject()["instrument_clock"].toString(), "2026-01-01T00:00:00");
    EXPECT_EQ(rows[0].toObject()["user_name"].toString(), TStationRecorder::UserName());
}

// Between two events the file may go (a user cleaning up) or be replaced (a
// backup put back): each event lands in the file that is there when it is
// recorded, never in one that is gone.
TEST(Records, EachEventGoesToTheFileThereWhenItIsRecorded) {
    QTemporaryDir dir;
    const QString path = dir.filePath("records.sqlite");
    QStringList told;
    TStationRecorder recorder(path, [&](const QString& m) { told << m; });
    const auto kinds = [&] {
        QStringList list;
        for (const auto& r : readRecords(path)["events"].toArray())
            list << r.toObject()["kind"].toString();
        return list.join(',').toStdString();
    };
    recorder.Record(TEventKind::Connected, {"PY-7", "Bench unit", ""}, {});
    recorder.Record(TEventKind::Download, {"PY-7", "Bench unit", ""}, {});
    ASSERT_EQ(kinds(), "connected,download");

    // The file goes, with its journal.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + suffix);
    recorder.Record(TEventKind::Calibration, {"PY-7", "Bench unit", ""}, {});
    EXPECT_EQ(kinds(), "calibration") << "a new file where the old one was";

    // Another file put in its place (a copy kept elsewhere): the next event joins it.
    const QString other = dir.filePath("other.sqlite");
    {
        TLocalRecords copy(other);
        copy.Append(event("PY-7", TEventKind::FactorySettingsStored, "2026-01-01T00:00:00.000Z"));
    }
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + suffix);
    ASSERT_TRUE(QFile::rename(other, path));
    recorder.Record(TEventKind::FirmwareUpload, {"PY-7", "Bench unit", ""}, {});
    EXPECT_EQ(kinds(), "factory settings stored,firmware upload");

    // Replaced by something that is no database: kept aside, told once.
    ASSERT_TRUE(QFile::remove(path));
    writeFile(path, QByteArray(4096, 'x'));
    recorder.Record(TEventKind::Connected, {"PY-7", "Bench unit", ""}, {});
    EXPECT_EQ(told.size(), 1);
    EXPECT_TRUE(QFile::exists(recorder.FallbackPath()));
    EXPECT_TRUE(told.value(0).contains(recorder.FallbackPath())) << told.value(0).toStdString();
}

// The recorder keeps the file open while the pusher and the history open and
// close it beside it in the same process, and other programs (a script, another
// station program) read it: none takes its journal away from under it.
TEST(Records, ConnectionsOpenedAndClosedBesideAnOpenOneLeaveItWorking) {
    QTemporaryDir dir;
    const QString path = dir.filePath("records.sqlite");
    TLocalRecords kept(path);
    kept.Append(event("PY-1", TEventKind::Connected, "2026-01-01T00:00:00.000Z"));
    for (int i = 0; i < 3; ++i) {
        {
            TLocalRecords beside(path);
            EXPECT_EQ(beside.Count(), i + 1);
            beside.MarkPushed({beside.Pending(1).at(0).Id},
                              *UtcFromText("2026-01-02T00:00:00.000Z"));
        }
        EXPECT_EQ(readRecords(path)["events"].toArray().size(), i + 1) << "another program";
        kept.Append(event("PY-1", TEventKind::Download, "2026-01-01T00:00:01.000Z"));
    }
    EXPECT_EQ(kept.Count(), 4);
    EXPECT_EQ(kept.PendingCount(), 1);
    EXPECT_EQ(readRecords(path)["events"].toArray().size(), 4);
}

TEST(Records, RowsThatDoNotDecodeAreRefusedNamingTheField) {
    const TEventRow good{"0f8fad5b-d9cb-469f-a165-70867728950e",
                         "bench",
                         "jan",
                         "2026-01-01T00:00:00.000Z",
                         "",
                         "PY-1",
                         "unit",
                         "download",
                         "{}"};
    EXPECT_NO_THROW(DecodeEventRow(good));
    const struct {
        const char* name;
        TEventRow row;
        const char* message;
    } cases[] = {
        {"id",
         {"not-a-uuid", good.Station, good.User, good.PcTime, "", good.Serial, good.DeviceName,
          good.Kind, good.Payload},
         "id"},
        {"zone",
         {good.Id, good.Station, good.User, "2026-01-01T00:00:00.000+02:00", "", good.Serial,
          good.DeviceName, good.Kind, good.Payload},
         "time"},
        {"time",
         {good.Id, good.Station, good.User, "2026-13-01T00:00:00.000Z", "", good.Serial,
          good.DeviceName, good.Kind, good.Payload},
         "time"},
        {"clock",
         {good.Id, good.Station, good.User, good.PcTime, "yesterday", good.Serial, good.DeviceName,
          good.Kind, good.Payload},
         "instrument clock"},
        {"kind",
         {good.Id, good.Station, good.User, good.PcTime, "", good.Serial, good.DeviceName, "reboot",
          good.Payload},
         "kind"},
        {"payload",
         {good.Id, good.Station, good.User, good.PcTime, "", good.Serial, good.DeviceName,
          good.Kind, "[1]"},
         "payload"},
        {"station",
         {good.Id, "", good.User, good.PcTime, "", good.Serial, good.DeviceName, good.Kind,
          good.Payload},
         "station"},
        {"long",
         {good.Id, good.Station, good.User, good.PcTime, "", QString(5000, 'S'), good.DeviceName,
          good.Kind, good.Payload},
         "serial"},
        // Qt's reader of UUIDs takes these; the lab server would refuse the second.
        {"braces",
         {"{" + good.Id + "}", good.Station, good.User, good.PcTime, "", good.Serial,
          good.DeviceName, good.Kind, good.Payload},
         "id"},
        {"more after the id",
         {good.Id + "x", good.Station, good.User, good.PcTime, "", good.Serial, good.DeviceName,
          good.Kind, good.Payload},
         "id"},
    };
    // The same rows as a push checks them, on their bytes as stored.
    const auto checkAsStored = [](const TEventRow& row) {
        const QByteArray f[] = {row.Id.toUtf8(),
                                row.Station.toUtf8(),
                                row.User.toUtf8(),
                                row.PcTime.toUtf8(),
                                row.InstrumentClock.toUtf8(),
                                row.Serial.toUtf8(),
                                row.DeviceName.toUtf8(),
                                row.Kind.toUtf8(),
                                row.Payload.toUtf8()};
        const auto v = [](const QByteArray& b) { return std::string_view(b.data(), b.size()); };
        CheckEventRowText(
            {v(f[0]), v(f[1]), v(f[2]), v(f[3]), v(f[4]), v(f[5]), v(f[6]), v(f[7]), v(f[8])});
    };
    EXPECT_NO_THROW(checkAsStored(good));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& check : {std::function<void(const TEventRow&)>(
                                      [](const TEventRow& row) { DecodeEventRow(row); }),
                                  std::function<void(const TEventRow&)>(checkAsStored)}) {
            try {
                check(c.row);
                ADD_FAILURE() << "taken";
            } catch (const ERecordsError& e) {
                EXPECT_TRUE(e.Message().contains(QLatin1String(c.message))) << e.what();
            }
        }
    }
    const TEventRow capitals{good.Id.toUpper(), good.Station,    good.User, good.PcTime, "",
                             good.Serial,       good.DeviceName, good.Kind, good.Payload};
    EXPECT_EQ(DecodeEventRow(capitals).Id, good.Id) << "an id in capitals reads in lower case";
}

// The stored time forms, read and written: only the exact form with a real
// date and time is taken; what is written reads back the same.
TEST(Records, TimesAreTakenOnlyInTheirStoredForm) {
    const struct {
        const char* text;
        bool taken;
    } utc[] = {
        {"2026-03-29T02:15:30.250Z", true},  {"2024-02-29T23:59:59.999Z", true},
        {"0001-01-01T00:00:00.000Z", true},  {"2025-02-29T00:00:00.000Z", false},
        {"2026-04-31T00:00:00.000Z", false}, {"2026-01-01T24:00:00.000Z", false},
        {"2026-01-01T23:60:00.000Z", false}, {"2026-01-01T23:59:60.000Z", false},
        {"2026-01-01T00:00:00.000", false},  {"2026-01-01T00:00:00Z", false},
        {"2026-01-01 00:00:00.000Z", false}, {"2026/01/01T00:00:00.000Z", false},
        {"2026-01-01T00:00:00,000Z", false}, {"2026-1-01T00:00:00.000Z", false},
        {"+026-01-01T00:00:00.000Z", false}, {"2026-01-01T0a:00:00.000Z", false},
        {"2026-01-01T00:00:00.000z", false}, {"", false},
    };
    for (const auto& c : utc) {
        SCOPED_TRACE(c.text);
        const auto read = UtcFromText(QString::fromLatin1(c.text));
        ASSERT_EQ(read.has_value(), c.taken);
        if (read) {
            EXPECT_EQ(read->timeSpec(), Qt::UTC);
            EXPECT_EQ(UtcText(*read), QString::fromLatin1(c.text));
        }
    }
    const auto clock = PlainDateTimeFromText("2026-03-29T02:30:00", false, Qt::LocalTime);
    ASSERT_TRUE(clock.has_value());
    EXPECT_EQ(clock->date(), QDate(2026, 3, 29));
    EXPECT_EQ(clock->time(), QTime(2, 30));
    EXPECT_FALSE(PlainDateTimeFromText("2026-03-29T02:30:00.000", false, Qt::UTC));
    EXPECT_FALSE(PlainDateTimeFromText("2026-03-29T02:30", false, Qt::UTC));
    // Written in UTC, whatever zone the time was given in.
    EXPECT_EQ(UtcText(QDateTime(QDate(2026, 7, 1), QTime(14, 5, 6, 7), Qt::OffsetFromUTC, 7200)),
              "2026-07-01T12:05:06.007Z");
}

TEST(Records, MigrationFilesSplitIntoStatements) {
    EXPECT_EQ(
        SplitStatements(
            "-- a comment; with a semicolon;\nCREATE TABLE a (x TEXT); -- trailing\n"
            "CREATE TRIGGER t BEFORE DELETE ON a BEGIN SELECT RAISE(ABORT, 'no'); END;\n"),
        (QStringList{"CREATE TABLE a (x TEXT)",
                     "CREATE TRIGGER t BEFORE DELETE ON a BEGIN SELECT RAISE(ABORT, 'no'); END"}));
    for (TRecordsEngine engine : {TRecordsEngine::SQLite, TRecordsEngine::PostgreSQL}) {
        ASSERT_GE(KnownSchemaVersion(engine), 1);
        for (int v = 1; v <= KnownSchemaVersion(engine); ++v)
            EXPECT_TRUE(
                MigrationStatements(engine, v).last().startsWith("INSERT INTO schema_version"))
                << "every migration records its version";
    }
}

TEST(Records, DueDatesFollowTheInterval) {
    const QDate today(2026, 6, 15);
    const struct {
        QDate calibrated;
        int months;
        const char* text;
    } texts[] = {
        {QDate(2025, 6, 15), 12, "Calibration due since 2026-06-15"},
        {QDate(2025, 6, 16), 12, ""},
        {QDate(2024, 2, 29), 12, "Calibration due since 2025-02-28"},
        {QDate(2026, 1, 31), 1, "Calibration due since 2026-02-28"},
        {QDate(), 12, ""},
    };
    for (const auto& c : texts) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CalibrationDueText(c.calibrated, c.months, today).toStdString(), c.text);
    }
    const std::vector<TInstrumentCalibration> seen{{"LATE", "a", QDate(2025, 1, 1)},
                                                   {"SOON", "b", QDate(2025, 7, 1)},
                                                   {"FINE", "c", QDate(2026, 1, 1)},
                                                   {"NEVER", "d", QDate()}};
    const auto serials = [&](int within) {
        QStringList list;
        for (const auto& d : InstrumentsDue(seen, 12, today, within))
            list << d.Serial;
        return list.join(' ').toStdString();
    };
    EXPECT_EQ(serials(0), "NEVER LATE");
    EXPECT_EQ(serials(16), "NEVER LATE SOON");
    EXPECT_EQ(serials(400), "NEVER LATE SOON FINE");
}

TEST(Records, LastCalibrationIsTheLaterOfARecordedRunAndTheInstrumentsOwnDate) {
    QTemporaryDir dir;
    TLocalRecords records(dir.filePath("records.sqlite"));
    records.Append(event("A", TEventKind::Connected, "2026-01-01T08:00:00.000Z",
                         {{"CalibrationDate", "2025-03-15"}}));
    records.Append(
        event("A", TEventKind::Calibration, "2026-02-10T23:30:00.000Z", {{"Result", "completed"}}));
    records.Append(event("B", TEventKind::Connected, "2026-01-05T08:00:00.000Z",
                         {{"CalibrationDate", "2025-11-30"}}));
    records.Append(event("C", TEventKind::Download, "2026-01-05T08:00:00.000Z"));
    const auto list = records.LastCalibrations();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Serial, "A");
    EXPECT_EQ(list[0].Calibrated, QDate(2026, 2, 10));
    EXPECT_EQ(list[1].Calibrated, QDate(2025, 11, 30));
    EXPECT_FALSE(list[2].Calibrated.isValid());
}

TEST(Records, TheAdministratorsSettingsNeverCarryAPassword) {
    QTemporaryDir dir;
    const QString admin = dir.filePath("admin");
    QDir().mkpath(admin);
    QFile::setPermissions(admin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                     QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                     QFile::ExeOther);
    const QString file = admin + "/PYRALO.ini";
    const struct {
        const char* content;
        const char* database;
        int months;
        bool problem;
    } cases[] = {
        {"[Records]\nDatabase=service=pyralo_records\nCalibrationIntervalMonths=6\n",
         "service=pyralo_records", 6, false},
        {"[Records]\nDatabase=host=db.lab dbname=records password=geheim\n", "", 12, true},
        {"[Records]\nDatabase=postgresql://bench:geheim@db.lab/records\n", "", 12, true},
        {"[Records]\nCalibrationIntervalMonths=0\n", "", 12, true},
        {"[Service]\nLevel=1\n", "", 12, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        writeFile(file, c.content);
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                        QFile::ReadOther);
        const TRecordsSettings s = ReadRecordsSettings(file, ::geteuid());
        EXPECT_EQ(s.Database.toStdString(), c.database);
        EXPECT_EQ(s.CalibrationIntervalMonths, c.months);
        EXPECT_EQ(!s.Problem.isEmpty(), c.problem) << s.Problem.toStdString();
        EXPECT_FALSE(s.Problem.contains("geheim"));
    }
    EXPECT_EQ(ConnectionTextForLog("host=db password='ge heim' dbname=r").toStdString(),
              "host=db password=*** dbname=r");
    EXPECT_EQ(ConnectionTextForLog("postgresql://u:geheim@db/r").toStdString(),
              "postgresql://u:***@db/r");
}
