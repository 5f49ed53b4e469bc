// pyralo2-cli's sensor table and comparison commands against the simulator
// process, as a script would run them.
#include "SensorFile.h"
#include "SimProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace pyralo;
using namespace pyralo::test;

// Runs the command-line program as a child process against a simulated instrument and checks the
// exit status, standard output and standard error of the sensor table and comparison commands.
// Each test turns a JSON state into a file, starts a simulator on it through SimArgs, and gives
// the simulator's device path to RunCli as the port. Commands that share one simulator see each
// other's effects, which lets a test write a table and read it back. PrintTo makes gtest show a
// QString as quoted text when an expectation fails.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// RunCli fills this by position, so the order of the fields must stay the same as in its return
// statement.
struct CliResult {
    int exitCode;
    QString out;
    QString err;
};

// Blocks until the program ends, for at most 30 seconds, and reads both streams afterwards;
// QProcess buffers them meanwhile, so a long output does not stall the child.
CliResult RunCli(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(PYRALO_CLI_PATH), args);
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// SR20 first on the instrument; the table lists CMP10 first.
QString State(int capacity, const char* compareExtra = "") {
    // %1 takes the capacity and %2 the extra text, which lands inside Compare right after
    // DutSensor and so has to begin with a comma. An empty extra leaves the object as it stands.
    return QStringLiteral(R"({
  "SensorTable": {"TotalEntries": %1, "Rows": [
    {"Model": "SR20", "MinSens": 6500, "MaxSens": 25000,
     "UnitInfo": {"NormalUnit": "W/m2", "IntegralUnit": "Wh/m2", "IntTimebase": 3600, "UnitScalar": -3,
                  "Decimals": 1, "NotNegative": true, "FullScale": -250}},
    {"Model": "CMP10", "MinSens": 7500, "MaxSens": 14000,
     "UnitInfo": {"NormalUnit": "mV", "IntegralUnit": "", "IntTimebase": 60, "UnitScalar": 0,
                  "Decimals": 0, "NotNegative": false, "FullScale": 150}}]},
  "Compare": {"BeginCompare": "2024-06-03T08:00:00", "EndCompare": "2024-06-07T00:00:00",
    "RefTotal": 1000000, "DutTotal": 980000, "RefType": 6, "DutType": 0,
    "RefSensor": {"Model": "CMP10", "Sensitivity": 8630, "CalDate": "2022-11-02"},
    "DutSensor": {"Model": "SR30-D1", "Brand": 2, "Type": 30, "Serial": 41000, "CalDate": "2023-03-14"}%2}
})")
        .arg(capacity)
        .arg(QString::fromLatin1(compareExtra));
}

// The state comes first and further simulator options follow it, for example --fail-add 2.
QStringList SimArgs(const QString& state, const QStringList& more = {}) {
    return QStringList{"--state", WriteTempFile("state.json", state.toUtf8())} + more;
}

} // namespace

// The reply is compared as JSON objects, so key order and spacing do not matter, but the rows form
// an array and their order does.
TEST(CliSensors, GetPrintsTheTableInModelOrder) {
    TSimProcess sim(SimArgs(State(20)));
    auto r = RunCli({"--port", sim.devicePath(), "--json", "sensors", "get"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The sensitivities appear in thousandths of the stored value with halves going to the even
    // number: 7500 gives 8, 6500 gives 6. The full scale is cut towards zero instead: 150 gives 1
    // and -250 gives -2.
    const QJsonObject expected = QJsonDocument::fromJson(R"({"used": 2, "capacity": 20, "rows": [
        {"model": "CMP10", "min_sens_uv": 8, "max_sens_uv": 14, "scalar": "", "unit": "mV", "integral_unit": "",
         "timebase_s": 60, "decimals": 0, "not_negative": false, "full_scale": 1},
        {"model": "SR20", "min_sens_uv": 6, "max_sens_uv": 25, "scalar": "m", "unit": "W/m2", "integral_unit": "Wh/m2",
         "timebase_s": 3600, "decimals": 1, "not_negative": true, "full_scale": -2}]})")
                                     .object();
    EXPECT_EQ(QJsonDocument::fromJson(r.out.toUtf8()).object(), expected) << r.out.toStdString();

    r = RunCli({"--port", sim.devicePath(), "sensors", "get"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Ten tab-separated fields a line. An empty field keeps its tab, so CMP10, with neither scalar
    // nor integral unit, shows two tabs in a row in both places and a script can still split by
    // position.
    EXPECT_EQ(r.out, "CMP10\t8\t14\t\tmV\t\t60\t0\tno\t1\n"
                     "SR20\t6\t25\tm\tW/m2\tWh/m2\t3600\t1\tyes\t-2\n");
}

// Takes the table from the instrument to a file and back. The last listing must equal the one
// expected before any transfer, so neither direction may lose or round a value further.
TEST(CliSensors, GetToAFileAndPutItBack) {
    TSimProcess sim(SimArgs(State(20)));
    QTemporaryDir dir;
    const QString file = dir.filePath("fleet.xml");
    auto r = RunCli({"--port", sim.devicePath(), "sensors", "get", "--out", file});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Reads the file here, in the test's own process, so an empty or partial file is noticed
    // before it is put back.
    ASSERT_EQ(LoadSensorFile(file).size(), 2u);

    r = RunCli({"--port", sim.devicePath(), "sensors", "put", file});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Sensor table transferred.\n");
    r = RunCli({"--port", sim.devicePath(), "sensors", "get"});
    EXPECT_EQ(r.out, "CMP10\t8\t14\t\tmV\t\t60\t0\tno\t1\n"
                     "SR20\t6\t25\tm\tW/m2\tWh/m2\t3600\t1\tyes\t-2\n");
}

TEST(CliSensors, PutFailuresSayNotTransferredAndWhy) {
    QTemporaryDir dir;
    const QString threeRows = dir.filePath("three.xml");
    TSensorRow row;
    row.Model = "A";
    // Three copies that differ in Model only; the names A, B and C are set just below.
    std::vector<TSensorRow> rows{row, row, row};
    rows[1].Model = "B";
    rows[2].Model = "C";
    SaveSensorFile(threeRows, rows);
    const QString damaged = dir.filePath("damaged.xml");
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Makes the number unreadable while the XML stays well formed, so the failure comes from
    // checking the field and not from parsing the file.
    f.write(SensorFileText(rows).replace("sensor_decimals=\"0\"", "sensor_decimals=\"x\""));
    f.close();

    const QString fifo = dir.filePath("nobody-writes.xml");
    // Opening a FIFO for reading normally blocks until a writer comes. The command has to look at
    // the kind of file first, or it would hang until RunCli's wait runs out.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    std::vector<TSensorRow> many;
    // M0 to M299 are distinct, so the number of rows is what stands out: 45 more than the 255
    // named in the expected message.
    for (int i = 0; i < 300; ++i) {
        many.push_back(row);
        many.back().Model = QStringLiteral("M%1").arg(i);
    }
    const QString tooMany = dir.filePath("many.xml");
    QFile m(tooMany);
    ASSERT_TRUE(m.open(QIODevice::WriteOnly));
    m.write(SensorFileText(many));
    m.close();
    const QString escaped = dir.filePath("escaped.xml");
    QFile e(escaped);
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    // &#27; is XML's way to write character 27, or 0x1B. The parser hands the command a real
    // escape character, which the message must show as \x1B.
    e.write(SensorFileText(rows).replace("sensor_model=\"B\"", "sensor_model=\"B&#27;[2J\""));
    e.close();

    const struct {
        const char* what;
        int capacity;
        QStringList simArgs;
        QString file;
        // Needs only to occur somewhere in standard error, so a case may give just the start of a
        // message, as the missing file does.
        QString reason;
    } cases[] = {
        {"more rows than the instrument holds",
         2,
         {},
         threeRows,
         "The PYRALO holds at most 2 sensors; the table has 3. The PYRALO keeps its table."},
        {"an add fails",
         20,
         {"--fail-add", "2"},
         threeRows,
         "Device did not accept analog sensor table row. The PYRALO holds its previous table again "
         "(2 rows)."},
        {"a damaged file",
         20,
         {},
         damaged,
         "Line 17: field sensor_decimals: \"x\" is not a whole number."},
        {"no file", 20, {}, dir.filePath("missing.xml"), "Cannot read"},
        {"a device without end",
         20,
         {},
         "/dev/zero",
         "Cannot read \"/dev/zero\": it is not a regular file."},
        {"a FIFO without a writer",
         20,
         {},
         fifo,
         "Cannot read \"" + fifo + "\": it is not a regular file."},
        {"more rows than any instrument holds",
         255,
         {},
         tooMany,
         "Line 16: the file holds 300 sensors; no PYRALO holds more than 255."},
        {"an escape in a model",
         20,
         {},
         escaped,
         "Line 18: field sensor_model: \"B\\x1B[2J\" holds a control character"},
    };
    for (const auto& c : cases) {
        // A new simulator for each case, so a table changed by one failure cannot influence the
        // next.
        TSimProcess sim(SimArgs(State(c.capacity), c.simArgs));
        const auto r = RunCli({"--port", sim.devicePath(), "sensors", "put", c.file});
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_TRUE(r.err.startsWith("Sensor table not transferred.\n"))
            << c.what << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.reason)) << c.what << ": " << r.err.toStdString();
        const auto after = RunCli({"--port", sim.devicePath(), "sensors", "get"});
        // The listing is in model order and A sorts before CMP10, so a row A left over from
        // three.xml would come first and fail this.
        EXPECT_TRUE(after.out.startsWith("CMP10\t"))
            << c.what << ": the instrument keeps its table";
    }
}

TEST(CliSensors, GetNeverPrintsAControlCharacterTheInstrumentHolds) {
    const QString state = QStringLiteral(R"({"SensorTable": {"TotalEntries": 20, "Rows": [
    {"Model": "AB\u001b[2J", "MinSens": 7500, "MaxSens": 14000,
     "UnitInfo": {"NormalUnit": "W/m2\r", "IntegralUnit": "C:\\h\t", "IntTimebase": 60, "UnitScalar": -12,
                  "Decimals": 0, "NotNegative": false, "FullScale": 150}}]}})");
    TSimProcess sim(SimArgs(state));
    auto r = RunCli({"--port", sim.devicePath(), "sensors", "get"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // A backslash is doubled so that an escape cannot be mistaken for text.
    EXPECT_EQ(r.out, "AB\\x1B[2J\t8\t14\tp\tW/m2\\x0D\tC:\\\\h\\x09\t60\t0\tno\t1\n");

    r = RunCli({"--port", sim.devicePath(), "--json", "sensors", "get"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Leaves off the closing line feed; everything before it must be printable, so the JSON also
    // has to stay on one line.
    for (QChar c : r.out.chopped(1))
        EXPECT_GE(c.unicode(), 0x20) << "a raw control character in " << r.out.toStdString();
    const QJsonObject row =
        QJsonDocument::fromJson(r.out.toUtf8()).object()["rows"].toArray()[0].toObject();
    EXPECT_EQ(row["model"].toString(), QStringLiteral("AB\x1b[2J"))
        << "JSON keeps the text, escaped its own way";

    // A file would not load again: none is written.
    QTemporaryDir dir;
    const QString file = dir.filePath("fleet.xml");
    r = RunCli({"--port", sim.devicePath(), "sensors", "get", "--out", file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(
        r.err,
        "Sensor \"AB\\x1B[2J\", Model: \"AB\\x1B[2J\" holds a control character; only printable "
        "characters fit; correct it before saving the table to a file.\n");
    // The refusal comes before the file is created, so a script finds no empty or partial table at
    // that path.
    EXPECT_FALSE(QFile::exists(file));
}

// The reference counts as analog and shows a sensitivity but no serial; the compared sensor is
// digital and shows the reverse.
TEST(CliCompare, PrintsTheReportLinesOrJson) {
    TSimProcess sim(SimArgs(State(20)));
    auto r = RunCli({"--port", sim.devicePath(), "compare"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The totals 1000000 and 980000 print as 1000 and 980, and (1000 - 980) / 1000 gives 2.0%. An
    // end at midnight prints as a date without a time.
    EXPECT_EQ(r.out, "Start of compare.................\t2024-06-03 08:00:00\n"
                     "End of compare...................\t2024-06-07\n"
                     "Reference sensor model...........\tCMP10\n"
                     "Reference sensor sensitivity.....\t8.63\n"
                     "Analog input calibration date....\t2022-11-02\n"
                     "Compared sensor model............\tSR30-D1\n"
                     "Compared sensor serial...........\t41000\n"
                     "Compared sensor calibration date.\t2023-03-14\n"
                     "Accumulated Wh/m2 reference......\t1000\n"
                     "Accumulated Wh/m2 compared.......\t980\n"
                     "Error of compared vs reference...\t2.0%\n"
                     "-------------------------------------------------------\n");

    r = RunCli({"--port", sim.devicePath(), "--json", "compare"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject expected =
        QJsonDocument::fromJson(R"({"begin": "2024-06-03 08:00:00", "end": "2024-06-07",
        "reference": {"kind": "analog", "model": "CMP10", "sensitivity": "8.63", "serial": "",
                      "calibration_date": "2022-11-02"},
        "compared": {"kind": "digital", "model": "SR30-D1", "sensitivity": "", "serial": "41000",
                     "calibration_date": "2023-03-14"},
        "total_reference": "1000", "total_compared": "980", "result": "2.0"})")
            .object();
    EXPECT_EQ(QJsonDocument::fromJson(r.out.toUtf8()).object(), expected) << r.out.toStdString();
}

TEST(CliCompare, ARecordFailingItsCrcIsRefused) {
    // The extra text adds a CRC member to the Compare record; its leading comma continues the
    // object.
    TSimProcess sim(SimArgs(State(20, R"(, "CRC": 1)")));
    // Text and JSON fail alike: nothing on standard output and a plain sentence on standard error,
    // so a script that parses the JSON must look at the exit status first.
    for (const QStringList& args : {QStringList{"compare"}, QStringList{"--json", "compare"}}) {
        const auto r = RunCli(QStringList{"--port", sim.devicePath()} + args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "No valid compare data available.\n");
    }
}
