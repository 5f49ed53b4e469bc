// The .xlsx writer: values spelled the same in every locale, texts that read back
// exactly, a package LibreOffice opens, and write failures (disk full, file-size
// limit, the program stopped) that leave no file and keep the earlier one.
#include "RegistrationExport.h"
#include "RegistrationFixtures.h"
#include "XlsxError.h"
#include "XlsxText.h"
#include "XlsxWorkbookWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pyralo;
using namespace pyralo::fixtures;

namespace {

const TExportIdentity Identity{QStringLiteral("PY-0012345"), QStringLiteral("2026-03-01")};

TParser Decoded(const TRegistrations& raw) {
    TParser parser;
    parser.DecodeBytes(raw);
    return parser;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QStringList FolderEntries(const QString& path) {
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

QJsonArray ReadBack(const char* script, const QString& file) {
    QProcess p;
    p.start("/usr/bin/python3", {QStringLiteral(PYRALO_TEST_TOOLS "/") + script, file});
    p.waitForFinished(120000);
    if (p.exitCode() != 0)
        ADD_FAILURE() << script << " failed: " << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

// All channels for Steps one-minute steps: enough XML to pass many deflate buffers.
TRegistrations LongRegistration(size_t steps) {
    std::vector<TSampleData> records;
    records.reserve(steps * 8);
    for (size_t step = 0; step < steps; ++step) {
        const auto v = int32_t(step % 100000);
        for (int k = 0; k < 7; ++k)
            records.push_back(Rec(v - 50, v + 50, v));
        records.push_back(Pulse(step));
    }
    return {Registration(0xFF, Clock(2026, 1, 1, 0, 0, 0), 60, std::move(records))};
}

// ---------------------------------------------------------------------------
// Spelling.

TEST(XlsxText, ColumnNames) {
    const std::pair<int, const char*> cases[] = {
        {0, "A"}, {25, "Z"}, {26, "AA"}, {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"},
        {16383, "XFD"}};
    for (const auto& [col, name] : cases)
        EXPECT_EQ(XlsxColumnName(col), name) << col;
    EXPECT_EQ(XlsxCellName(8, 1), "B9");
}

// Shortest round-trip spelling with a point, whatever the locale (the suite also runs
// under de_DE.UTF-8, whose decimal separator is a comma).
TEST(XlsxText, NumbersAreShortestAndNeverLocalised) {
    const std::pair<double, const char*> cases[] = {
        {0, "0"},           {-2.5, "-2.5"},           {12.34, "12.34"},
        {0.1, "0.1"},       {1234567.89, "1234567.89"}, {9.223372036854775808e18, "9223372036854775808"},
        {1e21, "1e+21"},    {1.5e-7, "1.5e-07"},       {46023.041666666664, "46023.041666666664"}};
    for (const auto& [value, expected] : cases) {
        char out[XlsxNumberMaxChars];
        EXPECT_EQ(std::string(out, WriteXlsxNumber(out, value)), expected) << expected;
    }
}

TEST(XlsxText, MarkupAndControlCharactersAreEscaped) {
    const std::pair<const char*, const char*> cases[] = {
        {"a&b<c>\"d\"", "a&amp;b&lt;c&gt;&quot;d&quot;"},
        {"tab\there", "tab\there"},
        {"bell\x07", "bell_x0007_"},
        {"cr\r", "cr_x000D_"},
        {"_x0041_", "_x005F_x0041_"},
        {"_x41_ _xZZZZ_", "_x41_ _xZZZZ_"},
        {"W/m\xc2\xb2", "W/m\xc2\xb2"}};
    for (const auto& [text, expected] : cases) {
        std::string out;
        AppendXlsxText(out, text);
        EXPECT_EQ(out, expected) << text;
    }
}

// Texts that need escaping come back exactly through openpyxl. (openpyxl leaves
// SpreadsheetML's "_xHHHH_" escapes undecoded, so those are checked by the table above.)
TEST(XlsxExport, TextsReadBackExactly) {
    TRegistration r = Registration(smSmart0 | smPulse, Clock(2026, 5, 6, 7, 8, 9), 60,
                                   {Rec(1, 2, 3), Pulse(1)});
    SetText(r.Header.SensorInfo.Smart0.SensorModel, "A&B <x> \"q\"");
    SetText(r.Header.SensorInfo.Pulse.PulseDescription, "  lead");
    SetText(r.Header.UnitInfo[stSmart0].NormalUnit, "W/m\xb2");
    QTemporaryDir dir;
    const QString out = dir.filePath("texts.xlsx");
    ExportData(Decoded({r}), out, Identity);
    const QJsonArray sheets = ReadBack("read_xlsx_openpyxl.py", out);
    ASSERT_EQ(sheets.size(), 1);
    const QJsonObject cells = sheets[0].toObject()["cells"].toObject();
    EXPECT_EQ(cells["A5"].toArray()[0].toString(), QString::fromLatin1("A&B <x> \"q\""));
    EXPECT_EQ(cells["E5"].toArray()[0].toString(), QString::fromLatin1("W/m\xb2"));
    EXPECT_EQ(cells["A6"].toArray()[0].toString(), "  lead");
}

// Readers that size a sheet before reading it (openpyxl read-only, for one) find
// each sheet's last row and column: header block, headings and every step.
TEST(XlsxExport, SheetsStateTheirSize) {
    TRegistration twoChannels = Registration(smSmart0 | smPulse, Clock(2026, 5, 6, 7, 8, 9), 60,
                                             {Rec(1, 2, 3), Pulse(1), Rec(4, 5, 6), Pulse(2)});
    TRegistrations raw = LongRegistration(3);
    raw.insert(raw.begin(), twoChannels);
    QTemporaryDir dir;
    const QString out = dir.filePath("sized.xlsx");
    ExportData(Decoded(raw), out, Identity);
    const QJsonArray sheets = ReadBack("read_xlsx_dimensions.py", out);
    ASSERT_EQ(sheets.size(), 2);
    // Two channels: channel table rows 5-6, headings 8-9, two steps 10-11; the header
    // block is nine columns wide, wider than time + four values.
    EXPECT_EQ(sheets[0].toArray()[1].toInt(), 11);
    EXPECT_EQ(sheets[0].toArray()[2].toInt(), 9);
    // Eight channels: table rows 5-12, headings 14-15, three steps 16-18; time + 7 x 3
    // values + the pulse count is 23 columns.
    EXPECT_EQ(sheets[1].toArray()[1].toInt(), 18);
    EXPECT_EQ(sheets[1].toArray()[2].toInt(), 23);
}

TEST(XlsxExport, LibreOfficeReadsTheSameCells) {
    if (QStandardPaths::findExecutable("soffice").isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    TRegistration r = Registration(smSmart0 | smPulse, Clock(2026, 12, 16, 10, 0, 0), 60,
                                   {Rec(-250, 123456, 1234), Pulse(42), Rec(0, 1, -1), Pulse(7)});
    SetText(r.Header.SensorInfo.Smart0.SensorModel, "SMP10");
    QTemporaryDir dir;
    const QString out = dir.filePath("out.xlsx");
    ExportData(Decoded({r}), out, Identity);
    QProcess p;
    // The reader in a fixed locale: its CSV spells numbers as the user's locale does.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");
    env.insert("LANG", "C.UTF-8");
    p.setProcessEnvironment(env);
    p.start("soffice", {"--headless", "--norestore",
                        "-env:UserInstallation=file://" + dir.filePath("profile"), "--convert-to",
                        "csv", "--outdir", dir.path(), out});
    ASSERT_TRUE(p.waitForFinished(120000)) << "LibreOffice did not finish";
    const QStringList lines = QString::fromUtf8(ReadAll(dir.filePath("out.csv"))).split('\n');
    ASSERT_GT(lines.size(), 10) << lines.join('|').toStdString();
    EXPECT_TRUE(lines[1].contains("PY-0012345")) << lines[1].toStdString();
    EXPECT_TRUE(lines[4].startsWith("SMP10,")) << lines[4].toStdString();
    EXPECT_TRUE(lines[7].startsWith(",Smart sensor 1,,,Pulse input")) << lines[7].toStdString();
    // The step time reads back as a date-time, the values as numbers.
    const auto row = [&](int line) {
        const QStringList fields = lines[line].trimmed().split(',');
        std::vector<double> values;
        // Four values; the header rows make every line as wide as they are.
        for (qsizetype i = 1; i < fields.size() && i <= 4; ++i)
            values.push_back(fields[i].toDouble());
        return std::pair(fields.value(0), values);
    };
    EXPECT_EQ(row(9), std::pair(QString("2026-12-16 10:01:00"),
                                std::vector<double>{-2.5, 12.34, 1234.56, 42}));
    EXPECT_EQ(row(10), std::pair(QString("2026-12-16 10:02:00"),
                                 std::vector<double>{0, -0.01, 0.01, 7}));
}

// ---------------------------------------------------------------------------
// Write failures.

TEST(XlsxWriter, DiskFullNamesTheFileAndTheReason) {
    try {
        TXlsxWorkbookWriter book("/dev/full", "year.xlsx");
        book.addSheet("Data");
        for (int row = 0; row < 20000; ++row)
            for (int col = 0; col < 20; ++col)
                book.number(row, col, row * 0.01 + col, XlsxTwoDecimals);
        book.close();
        FAIL() << "writing to a full disk succeeded";
    } catch (const EXlsxError& e) {
        EXPECT_STREQ(e.what(), "Cannot write \"year.xlsx\": No space left on device");
    }
}

TEST(XlsxWriter, CellsOutOfOrderOrBeyondTheLimitsAreRefused) {
    QTemporaryDir dir;
    TXlsxWorkbookWriter book(dir.filePath("x.xlsx").toStdString(), "x.xlsx");
    EXPECT_THROW(book.number(0, 0, 1), EXlsxError) << "no sheet yet";
    book.addSheet("Data");
    book.number(1, 1, 1);
    EXPECT_THROW(book.number(1, 1, 2), EXlsxError) << "the same cell twice";
    EXPECT_THROW(book.number(0, 5, 2), EXlsxError) << "an earlier row";
    EXPECT_THROW(book.setColumnWidth(0, 10), EXlsxError) << "widths after the first cell";
    EXPECT_THROW(book.number(XLSX_MAX_ROWS, 0, 1), EXlsxError);
    EXPECT_THROW(book.number(2, XLSX_MAX_COLUMNS, 1), EXlsxError);
    EXPECT_THROW(book.number(3, 0, std::nan("")), EXlsxError);
    EXPECT_THROW(book.label(4, 0, std::string(XLSX_MAX_TEXT + 1, 'x')), EXlsxError);
    EXPECT_NO_THROW(book.label(4, 0, std::string(XLSX_MAX_TEXT, 'x')));
    EXPECT_THROW(book.setDimension(10, 10), EXlsxError) << "a size after the first cell";

    book.addSheet("Sized");
    book.setDimension(2, 3);
    EXPECT_NO_THROW(book.number(2, 3, 1)) << "the last cell of the size";
    EXPECT_THROW(book.number(3, 0, 1), EXlsxError) << "below the size";
    book.addSheet("Narrow");
    book.setDimension(5, 1);
    EXPECT_THROW(book.number(0, 2, 1), EXlsxError) << "right of the size";
}

// Runs Body in a child process; returns its wait status. The child's stdout goes to Report.
int InChild(const std::function<int()>& body, std::string* report = nullptr) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        const int code = body();
        std::fflush(stdout);
        ::_exit(code);
    }
    ::close(pipeFds[1]);
    if (report) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
            report->append(buffer, size_t(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// Under a file-size limit the kernel refuses the write that would pass it (the signal
// it would also send is ignored, as the program does).
TEST(XlsxExport, FileSizeLimitFailsTheExportAndKeepsTheEarlierFile) {
    QTemporaryDir dir;
    const QString target = dir.filePath("year.xlsx");
    {
        QFile earlier(target);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier export");
    }
    const TParser parser = Decoded(LongRegistration(20000));
    std::string report;
    const int status = InChild(
        [&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{256 * 1024, 256 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            try {
                ExportData(parser, target, Identity);
                std::printf("exported");
                return 1;
            } catch (const EExportError& e) {
                std::printf("%s", e.what());
                return 0;
            }
        },
        &report);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
    EXPECT_EQ(report, "Cannot write \"" + target.toStdString() + "\": File too large");
    EXPECT_EQ(ReadAll(target), "earlier export");
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{"year.xlsx"});
}

// SIGTERM in the middle of an export ends the program as before, without leaving the
// hidden temporary file behind.
TEST(XlsxExport, StoppedExportLeavesNoTemporaryFile) {
    QTemporaryDir dir;
    const QString target = dir.filePath("year.xlsx");
    const TParser parser = Decoded(LongRegistration(400000));
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        ExportData(parser, target, Identity);
        ::_exit(0); // finished before the signal came: the test reports it
    }
    ::close(pipeFds[1]);
    // Wait until the hidden temporary file exists and has content.
    bool writing = false;
    for (int i = 0; i < 20000 && !writing; ++i) {
        for (const QString& name : FolderEntries(dir.path()))
            writing = writing || (name.startsWith('.') && QFileInfo(dir.filePath(name)).size() > 0);
        if (!writing)
            QThread::usleep(1000);
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(pipeFds[0]);
    ASSERT_TRUE(writing) << "the export never started writing";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the export finished before it could be stopped";
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{});
}

} // namespace
