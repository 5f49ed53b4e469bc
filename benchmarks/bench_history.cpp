// The HISTORY window on a year and more of one instrument's events: the
// window made, its records read and the first frame painted (offscreen), for
// 1,000 and 10,000 events; beside it, in the same run, the same rows as items
// of a plain QTableWidget (read the same way, every cell an item), the read
// alone, and sqlite3 printing the rows. The load average is printed at the
// start and the end.
//
//   QT_QPA_PLATFORM=offscreen bench_history --benchmark_repetitions=5
#include "EventSummary.h"
#include "ExploreDialogs.h"
#include "HistoryModel.h"
#include "HistoryWindow.h"
#include "LocalRecords.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QProcess>
#include <QTableWidget>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <map>

namespace {

using namespace pyralo;

// The generator stamps this serial on its events and the queries below filter by it. The SQL text
// in BM_Sqlite3Prints spells it out again, so the two have to change together.
const QString Serial = QStringLiteral("PY-BENCH01");

QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(' ', 0, 2)
                                       : QStringLiteral("unknown");
}

// Seven rows, for gains 1, 2, 4 up to 64. The drift makes one calibration's factors differ from
// the next: gain 4 with drift 2 gives Offset -402 and Span 8388682.
QJsonArray factors(int drift) {
    QJsonArray list;
    for (int g = 1; g <= 64; g *= 2)
        list.append(
            QJsonObject{{"Gain", g}, {"Offset", -100 * g - drift}, {"Span", 8388608 + 37 * drift}});
    return list;
}

// One measured point serves as both Zero and FullScale in all seven rows; the payload gets its
// nesting and size from this, not varied values.
QJsonArray points() {
    const QJsonObject point{
        {"Meter_uV", 1199998.7}, {"Instrument_uV", 1200003.1}, {"Counts", 8388111}};
    QJsonArray rows;
    for (int g = 1; g <= 64; g *= 2)
        rows.append(QJsonObject{{"Gain", g}, {"Zero", point}, {"FullScale", point}});
    return rows;
}

// What a busy station records of one instrument: each working day a
// connection, a clock set and a download; now and then a sensor table, a
// comparison, a firmware upload; a calibration (the largest payload) every 200.
TRecordEvent benchEvent(int i, const QDateTime& start) {
    TRecordEvent e;
    // Random, so the ids differ from run to run, while the other fields depend on i and start
    // alone.
    e.Id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    e.Station = QStringLiteral("bench-%1").arg(i % 3 + 1);
    e.User = i % 5 == 0 ? QStringLiteral("anna") : QStringLiteral("technician");
    // Events lie 45 minutes apart, so event 32 falls exactly one day after the start. The product
    // is taken in 64 bits so that a large count cannot overflow int.
    e.PcTime = start.addSecs(qint64(i) * 2700);
    e.Serial = Serial;
    e.DeviceName = QStringLiteral("Roof east");
    // The order of the tests decides where divisors coincide: event 0 divides by all of them and
    // becomes a calibration, and event 123 (3 * 41) becomes a sensor table, not a connection. What
    // the first three tests leave over is split by its remainder modulo 3.
    if (i % 200 == 0) {
        e.Kind = TEventKind::Calibration;
        e.Payload = {{"Operator", "Anna de Vries"},
                     {"MeterSerial", "MY12345678"},
                     {"MeterCalibration", "CAL-2024-017"},
                     {"Result", "completed"},
                     {"FactorsAsFound", factors(i / 200)},
                     {"FactorsAsLeft", factors(0)},
                     {"PointsAsFound", points()},
                     {"PointsAsLeft", points()},
                     {"Files", QJsonArray{QJsonObject{{"File", "/home/t/RO-PY-BENCH01.pdf"},
                                                      {"Sha256", QString(64, 'a')}}}}};
    } else if (i % 97 == 0) {
        e.Kind = TEventKind::FirmwareUpload;
        e.Payload = {
            {"Result", "completed"}, {"SentBytes", 262144}, {"Length", 262144}, {"Crc", "1A2B"}};
    } else if (i % 41 == 0) {
        e.Kind = TEventKind::SensorTableSaved;
        QJsonArray rows;
        for (int r = 0; r < 8; ++r)
            rows.append(
                QJsonObject{{"Model", "CMP6"}, {"MinSens_uV", 5000}, {"MaxSens_uV", 20000}});
        e.Payload = {{"Before", rows}, {"After", rows}};
    } else if (i % 3 == 0) {
        e.Kind = TEventKind::Connected;
        e.Payload = {{"HardwareVersion", "1.2"},
                     {"FirmwareVersion", "2.0"},
                     {"CalibrationDate", "2024-03-04"}};
    } else if (i % 3 == 1) {
        e.Kind = TEventKind::Connected;
        // Written without a zone suffix. PcTime is in UTC here, so the text holds the UTC wall
        // time; the other kinds leave this field as constructed.
        e.InstrumentClock = e.PcTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        e.Payload = {{"HardwareVersion", "1.2"},
                     {"FirmwareVersion", "2.0"},
                     {"CalibrationDate", "2024-03-04"},
                     {"DriftBefore_s", 3.0},
                     {"DriftAfter_s", 0.0}};
    } else {
        e.Kind = TEventKind::Download;
        e.Payload = {{"File", QStringLiteral("/home/t/PYRALO/PY-BENCH01_%1.pyralo").arg(i)},
                     {"Sha256", QString(64, 'b')},
                     {"Registrations", 12},
                     {"Partial", false},
                     {"FirstStart", "2024-03-01T00:00:00"},
                     {"LastEnd", "2024-03-04T10:00:00"},
                     {"Channels", QJsonArray{0, 6}}};
    }
    return e;
}

// One records file per count, written once per run (TMPDIR, else /tmp).
const QString& recordsFile(int count) {
    static std::map<int, QString> files;
    // A count not seen before gets an empty string, which marks its file as still to be written.
    // References into a std::map survive later insertions, so the one returned stays valid when
    // another count is added.
    auto& path = files[count];
    if (path.isEmpty()) {
        path = QDir::temp().filePath(QStringLiteral("bench-history-%1/records.sqlite").arg(count));
        // Clears what an interrupted run may have left, so that old events do not mix with the new
        // ones and upset the row count checked in BM_HistoryWindow.
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        std::vector<TRecordEvent> events;
        const QDateTime start(QDate(2023, 1, 2), QTime(8, 0), Qt::UTC);
        for (int i = 0; i < count; ++i)
            events.push_back(benchEvent(i, start));
        TLocalRecords(path).Append(events);
    }
    return path;
}

// Deletes the folders that recordsFile makes when it goes out of scope. The counts repeat the Arg
// values of the benchmarks below: a new Arg needs its count here too, or its folder stays behind.
struct TRemoveFiles {
    ~TRemoveFiles() {
        for (int count : {1000, 10000})
            QDir(QDir::temp().filePath(QStringLiteral("bench-history-%1").arg(count)))
                .removeRecursively();
    }
};

void BM_HistoryWindow(benchmark::State& state) {
    // Fetched before the loop, so writing the file on first use is not timed.
    const QString& path = recordsFile(static_cast<int>(state.range(0)));
    auto dialogs = std::make_shared<TWidgetExploreDialogs>(nullptr);
    for (auto _ : state) {
        THistoryHooks hooks;
        hooks.ConnectedSerial = [] { return Serial; };
        THistoryWindow window(path, dialogs, hooks);
        window.show(); // reads the records
        // Renders the window into a pixmap at once, without waiting for the event loop to deliver
        // a paint event.
        const QPixmap frame = window.grab();
        benchmark::DoNotOptimize(frame.cacheKey());
        // A window that shows fewer rows would look faster than it is, so a mismatch turns the
        // result into an error.
        if (window.Model().rowCount() != state.range(0))
            state.SkipWithError("not every event shown");
    }
}
BENCHMARK(BM_HistoryWindow)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same rows with a widget item per cell: every row formatted up front.
void BM_TableWidgetPeer(benchmark::State& state) {
    const QString& path = recordsFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QTableWidget table;
        table.resize(1100, 600);
        const std::vector<TRecordEvent> events = TLocalRecords(path).History({Serial, {}, 0});
        // The dimensions come before the items, because setItem needs an existing row and column.
        table.setColumnCount(6);
        table.setRowCount(static_cast<int>(events.size()));
        table.verticalHeader()->setVisible(false);
        for (int row = 0; row < static_cast<int>(events.size()); ++row) {
            const TRecordEvent& e = events[row];
            // Six texts, matching setColumnCount(6) and the bound of the inner loop; a further
            // column has to be added in all three places.
            const QString cells[] = {LocalTimeText(e.PcTime),
                                     InstrumentClockShown(e.InstrumentClock),
                                     EventKindName(e.Kind),
                                     e.User,
                                     e.Station,
                                     EventSummary(e)};
            for (int column = 0; column < 6; ++column)
                table.setItem(row, column, new QTableWidgetItem(cells[column]));
        }
        table.show();
        const QPixmap frame = table.grab();
        benchmark::DoNotOptimize(frame.cacheKey());
    }
}
BENCHMARK(BM_TableWidgetPeer)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading and decoding the events alone: what the window cannot do without.
void BM_HistoryRead(benchmark::State& state) {
    const QString& path = recordsFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const std::vector<TRecordEvent> events = TLocalRecords(path).History({Serial, {}, 0});
        benchmark::DoNotOptimize(events.data());
    }
}
BENCHMARK(BM_HistoryRead)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rows alone, as stored, not decoded.
void BM_HistoryRows(benchmark::State& state) {
    // Set against BM_HistoryRead with the same filter, the difference is the cost of decoding.
    const QString& path = recordsFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const std::vector<TEventRow> rows = TLocalRecords(path).HistoryRows({Serial, {}, 0});
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_HistoryRows)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// sqlite3 printing the same rows to a pipe, its start included.
void BM_Sqlite3Prints(benchmark::State& state) {
    const QString& path = recordsFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QProcess sqlite;
        // The arguments go to the program as a list, without a shell, so the path needs no
        // quoting.
        sqlite.start(
            QStringLiteral("sqlite3"),
            {QStringLiteral("-readonly"), path,
             QStringLiteral("SELECT pc_time_utc, instrument_clock, kind, user_name, station, "
                            "payload FROM events WHERE serial = 'PY-BENCH01' "
                            "ORDER BY pc_time_utc DESC")});
        // The wait, at most 30 seconds, also fails when sqlite3 could not be started, so the exit
        // code is looked at only after a finished run.
        if (!sqlite.waitForFinished(30000) || sqlite.exitCode() != 0)
            state.SkipWithError("sqlite3 failed");
        benchmark::DoNotOptimize(sqlite.readAllStandardOutput().size());
    }
}
// The work happens in a child process, which this process's CPU time leaves out; wall time is the
// figure to compare.
BENCHMARK(BM_Sqlite3Prints)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Has to precede QApplication, which picks its platform plugin on construction. A value
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Added before the run because the context is printed at the head of the report.
    benchmark::AddCustomContext("load_average_start", loadAverage().toStdString());
    // Declared after app and therefore destroyed before it, once the benchmarks have finished with
    // the files.
    const TRemoveFiles remove;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
    benchmark::Shutdown();
    return 0;
}
