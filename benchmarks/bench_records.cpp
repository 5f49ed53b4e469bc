// Recording one station-record event, each with its own commit, on a real
// SQLite file: the call every flow makes (open the file, check its schema,
// insert, commit, close), the insert and commit alone on a file kept open, and
// beside them the same row written by SQLite's own C library and by a bare Qt
// SQL insert, with the same journal (WAL) and the same synchronous setting.
// The files go to $PYRALO_BENCH_FOLDER (default: the temporary folder); it
// must be on the disk the records live on, not a tmpfs, or the commits cost
// nothing.
#include "LocalRecords.h"
#include "RecordEvent.h"
#include "StationRecorder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <stdexcept>

using namespace pyralo;

namespace {

QString benchFolder() {
    const QString folder = qEnvironmentVariable("PYRALO_BENCH_FOLDER", QDir::tempPath());
    return folder + QStringLiteral("/pyralo-records-bench-XXXXXX");
}

// A calibration event's payload: seven gains of factors as found and as left
// and of points with three readings each, operator, meter, four files.
QJsonObject calibrationPayload() {
    QJsonArray factors, points, files;
    for (int g = 0; g < 7; ++g) {
        factors.append(QJsonObject{{"Gain", 1 << g}, {"Offset", 1234 + g}, {"Span", 8405385 - g}});
        const QJsonObject reading{{"Meter_uV", 1200000.0 / (1 << g) + 0.37},
                                  {"Instrument_uV", 1200001.9 / (1 << g)},
                                  {"Counts", 8053063 + g}};
        points.append(QJsonObject{{"Gain", 1 << g}, {"Zero", reading}, {"FullScale", reading}});
    }
    for (const char* suffix : {".xlsx", ".pdf", ".json", ".dcc.xml"})
        files.append(QJsonObject{
            {"File", QStringLiteral("/home/lab/PYRALO/PY-PY-0012345-20270105") + suffix},
            {"Sha256", QStringLiteral("9f2c").repeated(16)}});
    return {{"Operator", "A. Tester"},
            {"MeterSerial", "MY12345678"},
            {"MeterCalibration", "CAL-2026-042"},
            {"NewFromFactory", false},
            {"Started", "2027-01-05T08:00:00Z"},
            {"Finished", "2027-01-05T08:14:10Z"},
            {"FactorsAsFound", factors},
            {"FactorsAsLeft", factors},
            {"PointsAsFound", points},
            {"PointsAsLeft", points},
            {"Result", "completed"},
            {"Certificate", "PY-PY-0012345-20270105"},
            {"Files", files}};
}

const TRecordedInstrument Instrument{QStringLiteral("PY-0012345"), QStringLiteral("Roof east"),
                                     QStringLiteral("2027-01-05T09:14:10")};

// The row as the records store it, with a new id each time.
TEventRow sampleRow() {
    TRecordEvent e;
    e.Id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    e.Station = QStringLiteral("bench-3");
    e.User = QStringLiteral("lab");
    e.PcTime = QDateTime::currentDateTimeUtc();
    e.InstrumentClock = Instrument.Clock;
    e.Serial = Instrument.Serial;
    e.DeviceName = Instrument.DeviceName;
    e.Kind = TEventKind::Calibration;
    e.Payload = calibrationPayload();
    return EncodeEvent(e);
}

// The call each flow makes.
void BM_RecordStationEvent(benchmark::State& state) {
    QTemporaryDir dir(benchFolder());
    TStationRecorder recorder(dir.filePath(QStringLiteral("records.sqlite")),
                              [](const QString& m) { throw std::runtime_error(m.toStdString()); });
    const QJsonObject payload = calibrationPayload();
    recorder.Record(TEventKind::Calibration, Instrument, payload); // makes the file
    for (auto _ : state)
        recorder.Record(TEventKind::Calibration, Instrument, payload);
}
BENCHMARK(BM_RecordStationEvent)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// A program's first event: the recorder opens the file (schema checked), writes
// and, going, closes it (SQLite then folds its journal into the file). This was
// every event's cost while the file was opened for each one.
void BM_FirstEventOfAProgram(benchmark::State& state) {
    QTemporaryDir dir(benchFolder());
    const QString path = dir.filePath(QStringLiteral("records.sqlite"));
    const QJsonObject payload = calibrationPayload();
    for (auto _ : state) {
        TStationRecorder recorder(
            path, [](const QString& m) { throw std::runtime_error(m.toStdString()); });
        recorder.Record(TEventKind::Calibration, Instrument, payload);
    }
}
BENCHMARK(BM_FirstEventOfAProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The insert and commit alone, the file kept open.
void BM_AppendOnOpenFile(benchmark::State& state) {
    QTemporaryDir dir(benchFolder());
    TLocalRecords records(dir.filePath(QStringLiteral("records.sqlite")));
    TRecordEvent e = DecodeEventRow(sampleRow());
    for (auto _ : state) {
        e.Id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        records.Append(e);
    }
}
BENCHMARK(BM_AppendOnOpenFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

constexpr char CreateTable[] =
    "CREATE TABLE IF NOT EXISTS events (id TEXT PRIMARY KEY NOT NULL, station TEXT NOT NULL, "
    "user_name TEXT NOT NULL, pc_time_utc TEXT NOT NULL, instrument_clock TEXT, serial TEXT NOT "
    "NULL, device_name TEXT NOT NULL, kind TEXT NOT NULL, payload TEXT NOT NULL)";
constexpr char InsertRow[] = "INSERT INTO events (id, station, user_name, pc_time_utc, "
                             "instrument_clock, serial, device_name, kind, payload) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Peer: SQLite's C library, one prepared INSERT in a transaction of its own.
void BM_SqliteCInsert(benchmark::State& state) {
    QTemporaryDir dir(benchFolder());
    sqlite3* db = nullptr;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("peer.sqlite")));
    if (sqlite3_open(path.constData(), &db) != SQLITE_OK)
        throw std::runtime_error("sqlite3_open");
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, CreateTable, nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, InsertRow, -1, &insert, nullptr);
    const TEventRow row = sampleRow();
    const QByteArray fields[] = {row.Station.toUtf8(), row.User.toUtf8(),
                                 row.PcTime.toUtf8(),  row.InstrumentClock.toUtf8(),
                                 row.Serial.toUtf8(),  row.DeviceName.toUtf8(),
                                 row.Kind.toUtf8(),    row.Payload.toUtf8()};
    for (auto _ : state) {
        const QByteArray id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8();
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_text(insert, 1, id.constData(), int(id.size()), SQLITE_STATIC);
        for (int i = 0; i < 8; ++i)
            sqlite3_bind_text(insert, i + 2, fields[i].constData(), int(fields[i].size()),
                              SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(insert);
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
}
BENCHMARK(BM_SqliteCInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// Peer: a bare Qt SQL insert, connection kept open, one transaction per row.
void BM_QtSqlInsert(benchmark::State& state) {
    QTemporaryDir dir(benchFolder());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "peer");
        db.setDatabaseName(dir.filePath(QStringLiteral("peer-qt.sqlite")));
        if (!db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QLatin1String(CreateTable));
        q.prepare(QLatin1String(InsertRow));
        const TEventRow row = sampleRow();
        for (auto _ : state) {
            db.transaction();
            q.addBindValue(QUuid::createUuid().toString(QUuid::WithoutBraces));
            for (const QString* f : {&row.Station, &row.User, &row.PcTime, &row.InstrumentClock,
                                     &row.Serial, &row.DeviceName, &row.Kind, &row.Payload})
                q.addBindValue(*f);
            if (!q.exec() || !db.commit())
                throw std::runtime_error(q.lastError().text().toStdString());
        }
    }
    QSqlDatabase::removeDatabase("peer");
}
BENCHMARK(BM_QtSqlInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // What every writer here runs with: the default synchronous setting of
    // this SQLite build (2 = FULL: a commit waits for the disk) under WAL.
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA synchronous", -1, &s, nullptr);
    sqlite3_step(s);
    std::printf("SQLite %s, synchronous=%d, event payload %lld bytes\n", sqlite3_libversion(),
                sqlite3_column_int(s, 0),
                static_cast<long long>(
                    QJsonDocument(calibrationPayload()).toJson(QJsonDocument::Compact).size()));
    sqlite3_finalize(s);
    sqlite3_close(db);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
