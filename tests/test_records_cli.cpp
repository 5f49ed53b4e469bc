// What pyralo2-cli leaves in the station records, read back with Python's
// sqlite3 module, and the records commands (history, due, drift, records status).
// Each test keeps its records in its own data folder (XDG_DATA_HOME).
#include "RecordsFixture.h"
#include "SimProcess.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pyralo::test;

namespace {

// One finished run of the command-line tool, with both output streams decoded as UTF-8.
struct CliResult {
    int exitCode;
    QString out;
    QString err;
};

// gtest builds a new fixture object for each test, so every test starts without records. The runs
// inside one test share a records file, which is how a later command can read what an earlier one
// left.
class RecordsCli : public ::testing::Test {
protected:
    QTemporaryDir dir;

    QString DataHome() const { return dir.filePath("data"); }
    // The tool works out this path itself from XDG_DATA_HOME, so the two must agree.
    // HistoryDueAndStatusReadTheRecords compares it with the path that `records status` reports.
    QString Database() const { return DataHome() + "/PYRALO2/records.sqlite"; }

    // Starts the tool, waits up to 30 seconds for it to end and collects what it printed. Each
    // call is a process of its own, so anything one command knows of another has gone through the
    // records file.
    CliResult Run(const QStringList& args) {
        QProcess p;
        // The caller's environment is kept except for two variables: the data folder is pointed
        // into the temporary one, and PYRALO_EXTRA_CABLES is taken out, so that a value set on the
        // developer's machine cannot reach the tool.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", DataHome());
        env.remove("PYRALO_EXTRA_CABLES");
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PYRALO_CLI_PATH), args);
        p.waitForFinished(30000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    // Every event, oldest first, as Python's sqlite3 reads them.
    QJsonArray Events() {
        // The events are read by a separate program and not by the library that wrote them, so an
        // error that the library makes both on writing and on reading would still show here.
        QProcess p;
        p.start("/usr/bin/python3",
                {QStringLiteral(PYRALO_TEST_TOOLS "/read_records.py"), Database()});
        p.waitForFinished(30000);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        // Each call also checks the access mode the script reports: 600, which lets the owner read
        // and write and nobody else do either.
        EXPECT_EQ(o["mode"].toString(), "600");
        return o["events"].toArray();
    }
};

// Text that is not a JSON object gives an empty object. A missing key then reads as "", 0 or
// false, so the comparison in the test fails instead of the test crashing.
QJsonObject json(const QString& text) {
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Hashes the file as it lies on disk when called. toHex gives lower-case digits, and the records
// are compared with it letter for letter.
QString sha256(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromLatin1(
        QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
}

// Several expected values come from here: 21 and 14 are recorded as "2.1" and "1.4", Count 2 gives
// two registrations, and sensor mask 65 is 64 + 1, so bits 0 and 6 are set and the channels are 0
// and 6.
const char* const SimState = R"({
  "Factory": {"SerialNumber": "PY-0077001", "DeviceName": "Roof east", "HardwareVersion": 21, "FirmwareVersion": 14},
  "Calibration": {"CalibrationDate": "2024-03-15"},
  "RegistrationMemory": {"Generate": [{"Count": 2, "SensorMask": 65, "Interval": 60, "Steps": 30}]}
})";

} // namespace

// Three commands run against one simulated instrument and must leave three events in the same
// order, which the checks below address by index.
TEST_F(RecordsCli, IdentityDownloadAndClockSyncLeaveTheirEvents) {
    TSimProcess sim({"--state", WriteTempFile("records-cli.json", SimState)});
    const QString out = dir.filePath("out.csv");
    auto r = Run({"--port", sim.devicePath(), "identity"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = Run({"--port", sim.devicePath(), "--json", "download", "--out", out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The exit code alone would not show a lost record: a command whose record cannot be written
    // still ends with 0.
    EXPECT_FALSE(r.err.contains("warning")) << r.err.toStdString();
    r = Run({"--port", sim.devicePath(), "clock", "set", "now"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    const QJsonArray events = Events();
    // This has to stop the test when it fails, because events[0] to events[2] are taken below.
    ASSERT_EQ(events.size(), 3);
    for (const auto& v : events) {
        const QJsonObject e = v.toObject();
        EXPECT_EQ(e["serial"].toString(), "PY-0077001");
        EXPECT_EQ(e["device_name"].toString(), "Roof east");
        // A UUID written without braces: 32 hexadecimal digits and 4 hyphens make 36 characters.
        EXPECT_EQ(e["id"].toString().size(), 36);
        EXPECT_TRUE(e["pc_time_utc"].toString().endsWith('Z'));
        EXPECT_FALSE(e["station"].toString().isEmpty());
    }
    const QJsonObject connected = events[0].toObject();
    EXPECT_EQ(connected["kind"].toString(), "connected");
    EXPECT_EQ(connected["payload"].toObject()["HardwareVersion"].toString(), "2.1");
    EXPECT_EQ(connected["payload"].toObject()["FirmwareVersion"].toString(), "1.4");
    EXPECT_EQ(connected["payload"].toObject()["CalibrationDate"].toString(), "2024-03-15");
    // `identity` does not touch the clock, so its event must carry no drift. The event of `clock
    // set` below is also of kind "connected" and is told apart by its payload.
    EXPECT_FALSE(connected["payload"].toObject().contains("DriftBefore_s")) << "no SYNC ran";

    const QJsonObject download = events[1].toObject();
    EXPECT_EQ(download["kind"].toString(), "download");
    const QJsonObject d = download["payload"].toObject();
    EXPECT_EQ(d["File"].toString(), out);
    EXPECT_EQ(d["Sha256"].toString(), sha256(out));
    EXPECT_EQ(d["Registrations"].toInt(), 2);
    EXPECT_EQ(d["Partial"].toBool(), false);
    EXPECT_EQ(d["Channels"].toArray(), (QJsonArray{0, 6})) << "sensor mask 65";
    EXPECT_FALSE(d["FirstStart"].toString().isEmpty());
    // These are compared as texts, which gives the order in time as long as both are written alike
    // with the year first.
    EXPECT_GT(d["LastEnd"].toString(), d["FirstStart"].toString());

    const QJsonObject sync = events[2].toObject();
    EXPECT_EQ(sync["kind"].toString(), "connected");
    EXPECT_FALSE(sync["instrument_clock"].toString().isEmpty());
    const QJsonObject s = sync["payload"].toObject();
    EXPECT_TRUE(s.contains("ClockBefore") && s.contains("ClockAfter"));
    // The drift may have either sign, so its absolute value is compared: -1.5 seconds passes, 2.5
    // does not.
    EXPECT_LE(std::abs(s["DriftAfter_s"].toDouble()), 2.0);
}

// A download that fails must still leave its one event, and that event has to describe the file
// actually kept, not the one asked for.
TEST_F(RecordsCli, ACutOffDownloadIsRecordedAsPartialWithTheKeptFile) {
    // Two replies are held back by the simulator. The download then ends with exit code 1, but
    // part of the data has been kept by that time.
    TSimProcess sim({"--state", WriteTempFile("records-cut.json", SimState), "--drop-reply", "7",
                     "--drop-reply", "14"});
    const auto r = Run({"--port", sim.devicePath(), "download", "--out", dir.filePath("cut.csv")});
    ASSERT_EQ(r.exitCode, 1) << r.err.toStdString();
    const QJsonArray events = Events();
    ASSERT_EQ(events.size(), 1) << r.err.toStdString();
    const QJsonObject p = events[0].toObject()["payload"].toObject();
    EXPECT_TRUE(p["Partial"].toBool());
    // The command asked for cut.csv, yet the kept file ends in .pyralo. Recording the --out
    // argument would name the wrong file.
    EXPECT_TRUE(p["File"].toString().endsWith(".pyralo")) << p["File"].toString().toStdString();
    EXPECT_TRUE(r.err.contains(p["File"].toString())) << "the file the message names";
    // The helper opens the recorded path, so this also proves that the file exists there.
    EXPECT_EQ(p["Sha256"].toString(), sha256(p["File"].toString()));
}

// Three commands run but only two events are expected: `sensors get` just reads the table and
// leaves none.
TEST_F(RecordsCli, SensorTableAndFirmwareUploadLeaveTheirEvents) {
    const QString state = WriteTempFile("records-fw.json", R"({
      "Factory": {"SerialNumber": "PY-0077002", "FirmwareVersion": 12},
      "Firmware": {"BumpVersionOnComplete": true},
      "SensorTable": {"TotalEntries": 20, "Rows": [
        {"Model": "SR20", "MinSens": 6500, "MaxSens": 25000,
         "UnitInfo": {"NormalUnit": "W/m2", "IntegralUnit": "Wh/m2", "IntTimebase": 3600, "UnitScalar": -3,
                      "Decimals": 1, "NotNegative": true, "FullScale": -250}}]}})");
    TSimProcess sim({"--state", state});
    const QString table = dir.filePath("table.xml");
    auto r = Run({"--port", sim.devicePath(), "sensors", "get", "--out", table});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QFile f(table);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray edited = f.readAll().replace("SR20", "CMP10");
    // Reading left the position at the end of the file. Cutting the file to nothing brings the
    // position back to 0, so the edited text is written from the first byte and no old text
    // remains behind it.
    f.resize(0);
    f.write(edited);
    // Closing writes out what is still buffered. The tool reads the file in another process and
    // could otherwise find it empty or cut short.
    f.close();
    r = Run({"--port", sim.devicePath(), "sensors", "put", table});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    // Each byte is its index times 7, cut to 8 bits: index 37 gives 259, stored as 3. Neighbouring
    // bytes therefore differ, and a shifted or shortened image would have another hash.
    QByteArray image(1000, 0);
    for (int i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7);
    const QString firmware = WriteTempFile("records.bin", image);
    r = Run({"--port", sim.devicePath(), "firmware", "upload", firmware, "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    const QJsonArray events = Events();
    ASSERT_EQ(events.size(), 2);
    const QJsonObject sensors = events[0].toObject();
    EXPECT_EQ(sensors["kind"].toString(), "sensor table saved");
    EXPECT_EQ(sensors["serial"].toString(), "PY-0077002");
    // One event holds the table both before and after the save, so the change can be read without
    // looking for an earlier event.
    EXPECT_EQ(sensors["payload"].toObject()["Before"].toArray()[0].toObject()["Model"].toString(),
              "SR20");
    EXPECT_EQ(sensors["payload"].toObject()["After"].toArray()[0].toObject()["Model"].toString(),
              "CMP10");

    const QJsonObject upload = events[1].toObject();
    EXPECT_EQ(upload["kind"].toString(), "firmware upload");
    EXPECT_EQ(upload["serial"].toString(), "PY-0077002");
    const QJsonObject p = upload["payload"].toObject();
    EXPECT_EQ(p["Length"].toInt(), 1000);
    EXPECT_EQ(p["SentBytes"].toInt(), 1000);
    EXPECT_EQ(p["Result"].toString(), "completed");
    EXPECT_EQ(p["Sha256"].toString(), sha256(firmware));
    // Only the width of the checksum is checked here, four characters, not its value.
    EXPECT_EQ(p["Crc"].toString().size(), 4);
}

// The first two commands talk to the simulator and leave one event each. The commands after them
// take no port and work from the records file alone.
TEST_F(RecordsCli, HistoryDueAndStatusReadTheRecords) {
    TSimProcess sim({"--state", WriteTempFile("records-history.json", SimState)});
    ASSERT_EQ(Run({"--port", sim.devicePath(), "identity"}).exitCode, 0);
    ASSERT_EQ(
        Run({"--port", sim.devicePath(), "download", "--out", dir.filePath("h.csv")}).exitCode, 0);

    auto r = Run({"history", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QJsonArray list = QJsonDocument::fromJson(r.out.toUtf8()).array();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].toObject()["Kind"].toString(), "download") << "newest first";
    EXPECT_EQ(list[1].toObject()["Kind"].toString(), "connected");
    // The two lists run in opposite directions: `history` starts with the newest event and
    // Events() with the oldest, so entry 0 here is entry 1 there.
    EXPECT_EQ(list[0].toObject()["Id"].toString(), Events()[1].toObject()["id"].toString());

    // The dates lie two days away from today, not one. The local date and the UTC date can differ
    // by a day, and the test may run across midnight; neither changes the counts. The rows also
    // show --json accepted before and after the command.
    const struct {
        QStringList args;
        int count;
    } filters[] = {
        {{"history", "PY-0077001", "--json"}, 2},
        {{"history", "PY-OTHER", "--json"}, 0},
        {{"--json", "history", "--since", QDate::currentDate().addDays(2).toString(Qt::ISODate)},
         0},
        {{"history", "--since", QDate::currentDate().addDays(-2).toString(Qt::ISODate), "--json"},
         2},
    };
    for (const auto& f : filters) {
        SCOPED_TRACE(f.args.join(' ').toStdString());
        r = Run(f.args);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(r.out.toUtf8()).array().size(), f.count);
    }
    r = Run({"history"});
    ASSERT_EQ(r.exitCode, 0);
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    // The serial has a tab before it because another column comes first. Searching with the tabs
    // on both sides makes sure that whole columns match.
    EXPECT_TRUE(lines[0].contains("\tPY-0077001\tdownload\t")) << lines[0].toStdString();

    // Calibrated 2024-03-15 by its own word, 12 months by default: long due.
    r = Run({"due", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject due = json(r.out);
    EXPECT_EQ(due["IntervalMonths"].toInt(), 12);
    ASSERT_EQ(due["Instruments"].toArray().size(), 1);
    // The date is the one the instrument reported when it connected, as no calibration was
    // recorded here: 2024-03-15 plus 12 months.
    EXPECT_EQ(due["Instruments"].toArray()[0].toObject()["Due"].toString(), "2025-03-15");
    r = Run({"due"});
    EXPECT_TRUE(r.out.contains("due since 2025-03-15")) << r.out.toStdString();

    r = Run({"records", "status", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject status = json(r.out);
    // Still two: the `history` and `due` runs in between have added nothing.
    EXPECT_EQ(status["Events"].toInt(), 2);
    // Nothing has been pushed to a lab, so both events are waiting and there is no last push to
    // name.
    EXPECT_EQ(status["Pending"].toInt(), 2);
    EXPECT_TRUE(status["LastPush"].isNull());
    // The two versions are compared with each other and not with a number, so raising the schema
    // version needs no change here.
    EXPECT_EQ(status["LocalSchemaVersion"].toInt(), status["KnownSchemaVersion"].toInt());
    EXPECT_EQ(status["Path"].toString(), Database());

    // Wrong arguments end with code 2, which keeps them apart from the 1 of a command that was
    // understood but failed, such as the cut-off download above.
    for (const QStringList& bad :
         {QStringList{"history", "--since", "yesterday"}, QStringList{"due", "--within", "-1"},
          QStringList{"records", "wipe"}, QStringList{"history", "A", "B"}}) {
        SCOPED_TRACE(bad.join(' ').toStdString());
        r = Run(bad);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.startsWith("pyralo2-cli: ")) << r.err.toStdString();
    }
}

// Recording is secondary to the command itself: its failure must change neither the exit code nor
// the result on standard output, which must still parse as JSON. The message goes to standard
// error.
TEST_F(RecordsCli, ACommandWhoseRecordFailsStillSucceedsAndSaysSoOnce) {
    TSimProcess sim({"--state", WriteTempFile("records-fail.json", SimState)});
    // A folder where the records file belongs: it cannot be opened, by root neither.
    ASSERT_TRUE(QDir().mkpath(Database()));
    const auto r = Run({"--port", sim.devicePath(), "--json", "identity"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(json(r.out)["SerialNumber"].toString(), "PY-0077001");
    EXPECT_EQ(r.err.count("station records could not be written"), 1) << r.err.toStdString();
}

// Calibrations recorded by the library from the hand-written fixture: `drift`
// prints each calibration's factors per gain, `history --kind` only the kinds asked.
TEST_F(RecordsCli, DriftAndHistoryOfChosenKinds) {
    // The file is filled before the tool first runs, so the tool opens records it did not create.
    // No simulator is needed.
    WriteFixtureRecords(Database(), "station-history.json", dir.path());
    auto r = Run({"drift", "PY-0042"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    // Seven gains times four calibrations are 28 lines. A calibration without usable factors on
    // one side still has its line, with "-" in that place.
    EXPECT_EQ(lines.size(), 7 * 4);
    for (const char* line :
         {// New from the factory: found only the factory's defaults.
          "2022-03-01T09:15:00.000Z\t64x\tfound -\tleft offset -6350 span 8387655",
          "2023-02-27T13:40:00.000Z\t64x\tfound offset -6190 span 8388870\tleft offset -6347 span "
          "8387700",
          "2023-09-12T08:05:00.000Z\t64x\tfound offset -6347 span 8387700\tleft -",
          "2024-03-04T10:30:00.000Z\t64x\tfound offset -6012 span 8389950\tleft offset -6355 span "
          "8387690",
          "2024-03-04T10:30:00.000Z\t2x\tfound offset -222 span 8391890\tleft -",
          "2022-03-01T09:15:00.000Z\t1x\tfound -\tleft offset -112 span 8391021"})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(line))) << line << "\n"
                                                               << r.out.toStdString();

    // In JSON a side without factors is left out instead of shown as "-". Each list for gain 64
    // thus has three points from four calibrations: the first has no as-found point and the
    // aborted one no as-left point.
    r = Run({"drift", "PY-0042", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject drift = json(r.out);
    EXPECT_EQ(drift["Serial"].toString(), "PY-0042");
    const QJsonArray gains = drift["Gains"].toArray();
    ASSERT_EQ(gains.size(), 7);
    // The gains are powers of two in rising order, so index 6 is 2^6 = 64.
    EXPECT_EQ(gains[6].toObject()["Gain"].toInt(), 64);
    EXPECT_EQ(gains[6].toObject()["AsFound"].toArray().size(), 3);
    const QJsonArray left = gains[6].toObject()["AsLeft"].toArray();
    ASSERT_EQ(left.size(), 3);
    // Whole objects are compared, so an additional key would fail this as surely as a wrong value.
    EXPECT_EQ(
        left[2].toObject(),
        (QJsonObject{{"Time", "2024-03-04T10:30:00.000Z"}, {"Offset", -6355}, {"Span", 8387690}}));
    // A serial without records is not an error: the output is empty and the exit code 0.
    r = Run({"drift", "PY-UNKNOWN"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");

    // --kind may be repeated, and the kinds add up. A kind that contains spaces is passed as one
    // argument. The ids come newest first, 7 before 3.
    r = Run({"history", "PY-0042", "--kind", "download", "--kind", "sensor table saved", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QStringList ids;
    for (const auto& e : QJsonDocument::fromJson(r.out.toUtf8()).array())
        ids << e.toObject()["Id"].toString();
    EXPECT_EQ(ids, (QStringList{"0b6f7d52-1c61-4d0e-9a51-000000000007",
                                "0b6f7d52-1c61-4d0e-9a51-000000000003"}));

    // In order: a kind that does not exist, --kind without its value, `drift` without a serial,
    // and `drift` with two.
    for (const QStringList& bad :
         {QStringList{"history", "--kind", "calibrations"}, QStringList{"history", "--kind"},
          QStringList{"drift"}, QStringList{"drift", "PY-1", "PY-2"}}) {
        SCOPED_TRACE(bad.join(' ').toStdString());
        r = Run(bad);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.startsWith("pyralo2-cli: ")) << r.err.toStdString();
    }
}
