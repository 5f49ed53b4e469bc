// The certificate's name, its workbook read back by an independent reader
// (openpyxl), the JSON of the results and the steps of making it all.
#include "CertificateCells.h"
#include "CalibrationResults.h"
#include "CalibrationSequence.h"
#include "Certificate.h"
#include "CertificateError.h"
#include "CertificateFile.h"
#include "CertificateFixture.h"
#include "CertificateJson.h"
#include "CertificateName.h"
#include "CertificateWorkbook.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace pyralo;
using namespace pyralo::fixtures;

namespace {

// QStringLiteral builds the string at compile time, so the build has to pass the macro as a quoted
// string literal. The tests only read this file, and a test that needs another template makes its
// own in a temporary folder.
const QString Template = QStringLiteral(PYRALO_CERTIFICATE_TEMPLATE);

// Joins one column letter and a row, so 'H' and 13 give "H13". Taking a single character limits it
// to the columns A to Z, which is enough for the certificate's sheet.
QString ref(char column, int row) {
    return QString(QChar(column)) + QString::number(row);
}

// Checks that a cell holds this number as a number.
void expectNumber(const QJsonObject& cells, const QString& at, double value) {
    // Without the trace a failure would name only a line in this helper, which is shared by dozens
    // of cells in the loops below.
    SCOPED_TRACE(at.toStdString());
    const QJsonObject c = cells.value(at).toObject();
    EXPECT_EQ(c.value("type").toString(), QStringLiteral("n"));
    // ASSERT leaves only this helper; the calling test goes on with its next cell. A cell the
    // reader did not list arrives as an empty object and so fails here as well as on the type
    // above.
    ASSERT_TRUE(c.value("value").isDouble()) << QJsonDocument(c).toJson().toStdString();
    EXPECT_DOUBLE_EQ(c.value("value").toDouble(), value);
}

// Checks the type as well as the text, so a value that only looks right, such as a serial number
// stored as a number without its leading zero, is caught. A cell that is not listed gives an empty
// type and fails.
void expectText(const QJsonObject& cells, const QString& at, const QString& text) {
    SCOPED_TRACE(at.toStdString());
    const QJsonObject c = cells.value(at).toObject();
    EXPECT_EQ(c.value("type").toString(), QStringLiteral("s"));
    EXPECT_EQ(c.value("value").toString(), text);
}

// The station is never used: the sequence is only asked for what it kept.
class IdleStation : public ICalibrationStation {
public:
    bool setCalibrationMode(bool, TPGA) override { return true; }
    void setRange(TPGA) override {}
    TCalibrationSettings getCalibrationSettings() override { return {}; }
    void setCalibrationSettings(const TCalibrationSettings&) override {}
    void setAmplitude(float) override {}
    void enableOutput(bool) override {}
    void clearChart() override {}
    void makeCertificate() override {}
    // The results test passes its own date to makeCalibrationResults, so this default date must
    // not turn up in the results.
    TClockDate today() override { return {}; }
};

} // namespace

// Each case goes through both steps: certificateName turns the device, serial and date into a
// plain name, and certificatePath must then accept that name and put it directly in the folder.
// The device gives exactly two characters, cut from "ZU16" to "ZU" and padded from "Z" to "Z_".
TEST(CertificateName, IsMadeSafeAndStaysInTheFolder) {
    struct Case {
        const char* Device;
        const char* Serial;
        TClockDate Date;
        const char* Expected;
    };
    // Outer blanks are dropped, so " 42 " gives "42", while separators and control characters
    // become one underscore each. A dot inside a serial stays, as in "1.2", but the six characters
    // of "../../" become six underscores. An empty serial leaves nothing between its two dashes,
    // and the year 999 is padded to 0999.
    const Case cases[] = {
        {"ZU16", "0123456789", {2024, 3, 5}, "ZU-0123456789-20240305"},
        {"PYRALO", "12", {2031, 12, 31}, "PY-12-20311231"},
        {"Z", "12", {2024, 3, 5}, "Z_-12-20240305"},
        {"", "", {2024, 3, 5}, "__--20240305"},
        {"../", "x", {2024, 3, 5}, "__-x-20240305"},
        {".a", "1.2", {2024, 3, 5}, "_a-1.2-20240305"},
        {"a/", "../../etc/passwd", {2024, 3, 5}, "a_-______etc_passwd-20240305"},
        {"C:", "a\\b", {2024, 3, 5}, "C_-a_b-20240305"},
        {"Z\x01", "1\t2|3*?", {2024, 3, 5}, "Z_-1_2_3__-20240305"},
        {" ZU", " 42 ", {999, 1, 2}, "ZU-42-09990102"},
    };
    QTemporaryDir dir;
    // The canonical form has no symbolic links left in it, so the comparison below holds whether
    // or not certificatePath resolves links in the folder.
    const QString folder = QDir(dir.path()).canonicalPath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Expected);
        const QString name =
            certificateName(QString::fromLatin1(c.Device), QString::fromLatin1(c.Serial), c.Date);
        EXPECT_EQ(name, QString::fromLatin1(c.Expected));
        const QString path = certificatePath(folder, name, QStringLiteral(".xlsx"));
        EXPECT_EQ(path, folder + u'/' + QString::fromLatin1(c.Expected) + QStringLiteral(".xlsx"));
    }
}

// certificatePath does not repair a bad name, it throws. It is therefore a second barrier behind
// certificateName, for a name that did not come from there.
TEST(CertificateName, APathThatWouldLeaveTheFolderIsRefused) {
    QTemporaryDir dir;
    for (const char* name : {"../x", "a/b", "..", ".", "", "/etc/x"}) {
        SCOPED_TRACE(name);
        // The suffix is empty on purpose. With ".xlsx" added, ".." would become "...xlsx", an
        // ordinary file name, and the case would no longer test the parent folder.
        EXPECT_THROW(certificatePath(dir.path(), QString::fromLatin1(name), QString()),
                     ECertificateError);
    }
    // No folder chosen: the current folder.
    EXPECT_EQ(certificatePath(QString(), QStringLiteral("AB-1-20240305"), QStringLiteral(".pdf")),
              QDir::current().absoluteFilePath(QStringLiteral("AB-1-20240305.pdf")));
}

// The sequence has not been run, so this test covers the texts, the flag and the date that
// makeCalibrationResults gathers from its other arguments, not the readings.
TEST(CertificateResults, AreTakenFromTheSequenceAndTheFactorySettings) {
    IdleStation station;
    TCalibrationSequence sequence(station);
    TFactorySettings factory;
    // The texts end at their first zero byte; a full field has none.
    const char device[] = {'Z', 'U', '1', '6', 0, 'X', 'Y'};
    // The X and Y behind the zero byte are leftovers that must not reach the certificate: the name
    // has to come out as "ZU16", not as all seven bytes.
    std::copy(std::begin(device), std::end(device), factory.DeviceName.begin());
    const char serial[] = "12345678901";
    // Copies the eleven digits but not the literal's closing zero, which fills the field to its
    // end. Reading it must stop at the field's size, since there is no zero byte to stop at.
    std::copy(serial, serial + 11, factory.SerialNumber.begin());
    const TCalibrationResults r =
        makeCalibrationResults(sequence, factory, {QStringLiteral("MY1"), QStringLiteral("DOC-9")},
                               QStringLiteral("Ann"), true, TClockDate{2024, 3, 5});
    EXPECT_EQ(r.DeviceName, QStringLiteral("ZU16"));
    EXPECT_EQ(r.SerialNumber, QStringLiteral("12345678901"));
    EXPECT_EQ(r.Meter.SerialNumber, QStringLiteral("MY1"));
    EXPECT_EQ(r.Meter.CalibrationDocument, QStringLiteral("DOC-9"));
    EXPECT_EQ(r.Operator, QStringLiteral("Ann"));
    EXPECT_TRUE(r.NewFromFactory);
    EXPECT_EQ(r.Date.Year, 2024);
    EXPECT_EQ(r.Date.Day, 5);
}

// Follows the results through the whole path: certificateCells turns them into cells,
// writeCertificateWorkbook puts those into a copy of the template, and openpyxl reads the file
// back. A mistake shared by the program's own writing and reading code could not hide here.
TEST(CertificateWorkbook, CellsReadBackAsNumbersAndTextsWithTheirFormats) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ZU-0123456789-20240305.xlsx"));
    const TCalibrationResults r = CertificateResults();
    // The last argument is the new-from-factory flag. With false the as-received rows 13 to 19 and
    // 25 to 31, checked below, are filled in.
    writeCertificateWorkbook(Template, file,
                             certificateCells(r, QStringLiteral("ZU-0123456789-20240305")), false);
    const QJsonObject cells = pyralo::test::ReadCertificateCells(file);

    expectText(cells, "D2", QStringLiteral("ZU-0123456789-20240305"));
    expectText(cells, "D8", QStringLiteral("ZU16"));
    expectText(cells, "D11", QStringLiteral("0123456789"));
    EXPECT_EQ(cells["D14"].toObject()["value"].toString(), QStringLiteral("2024-03-05"));
    // A date has to arrive as a real date and not as text that looks like one, or a spreadsheet
    // could neither sort it nor show it in another format.
    EXPECT_EQ(cells["D14"].toObject()["type"].toString(), QStringLiteral("d"));
    // The blank at the start is part of the text and has to survive being written to XML and read
    // back.
    expectText(cells, "D17", QStringLiteral(" 23+/-5\u00b0C"));
    expectText(cells, "D19", QStringLiteral(" 60+/-30%"));
    expectText(cells, "D30", QStringLiteral("J\u00f6rg M\u00fcller"));
    expectText(cells, "H6", QStringLiteral("MY12345678"));
    expectText(cells, "K6", QStringLiteral("CAL-2024-017"));
    // The template's own texts are still there.
    expectText(cells, "B1", QStringLiteral("CALIBRATION CERTIFICATE"));
    expectText(cells, "G25", QStringLiteral("1x"));

    // Rounded to a tenth by hand: 0.04 -> 0.0, -3.26 -> -3.3, 10.57 -> 10.6,
    // -0.04 -> 0 (not "-0"); errors from the shown numbers.
    struct Row {
        int At;
        double H, I, J;
    };
    const Row zero[] = {{13, 0.0, 1.5, 1.5}, {14, -3.3, -1.0, 2.3}, {15, 1.2, 0.0, 1.2},
                        {16, 2.0, 2.3, 0.3}, {17, 0.0, 0.0, 0.0},   {18, 10.6, 10.0, 0.6},
                        {19, 7.0, 7.0, 0.0}};
    for (const Row& row : zero) {
        expectNumber(cells, ref('H', row.At), row.H);
        expectNumber(cells, ref('I', row.At), row.I);
        expectNumber(cells, ref('J', row.At), row.J);
    }
    // Full scale, with the error in percent of the reference to 0.001:
    // 12.3 / 1200000 = 0.001 %, 1000 / 600000 = 0.167 %, 12345678.94 -> 12345678.9.
    struct FullRow {
        int At;
        double H, I, J, K;
    };
    // Row 31 shows why the error is taken from the rounded numbers: the readings 12345678.94 and
    // 12345679.49 differ by 0.55, but the certificate shows 12345678.9 and 12345679.5, and a
    // reader who subtracts those gets 0.6. In row 30 an error of 0.1 on 37500 is about 0.0003
    // percent, which rounds to 0.
    const FullRow full[] = {
        {25, 1200000.0, 1200012.3, 12.3, 0.001}, {26, 600000.0, 599000.0, 1000.0, 0.167},
        {27, 300000.0, 300000.0, 0.0, 0.0},      {28, 150000.0, 150030.0, 30.0, 0.02},
        {29, 75000.0, 75007.5, 7.5, 0.01},       {30, 37500.0, 37499.9, 0.1, 0.0},
        {31, 12345678.9, 12345679.5, 0.6, 0.0}};
    for (const FullRow& row : full) {
        expectNumber(cells, ref('H', row.At), row.H);
        expectNumber(cells, ref('I', row.At), row.I);
        expectNumber(cells, ref('J', row.At), row.J);
        expectNumber(cells, ref('K', row.At), row.K);
    }
    // The as-left readings stand in two blocks of seven rows, zero from row 44 and full scale from
    // row 56, one row for each gain. Only the 1x gain has a full-scale error: 1010 against 1000
    // gives 1.0 percent in K56, and the other gains give 0.
    const double leftZero[] = {0.1, -0.1, 0, 0, 0.2, 0, 0};
    for (int g = 0; g < 7; ++g) {
        expectNumber(cells, ref('H', 44 + g), 0.0);
        expectNumber(cells, ref('I', 44 + g), leftZero[g]);
        expectNumber(cells, ref('H', 56 + g), 1000.0 * (g + 1));
        expectNumber(cells, ref('I', 56 + g), g == 0 ? 1010.0 : 1000.0 * (g + 1));
        expectNumber(cells, ref('K', 56 + g), g == 0 ? 1.0 : 0.0);
    }
    // The template's formats stay on the cells written; nothing is a formula.
    for (const char* at : {"H25", "I31", "H44", "I62", "J13"})
        EXPECT_EQ(cells[at].toObject()["format"].toString(), QStringLiteral("0.0")) << at;
    // The border belongs to the cell's style in the template, so writing the value must keep the
    // style and not replace the cell with a bare one.
    EXPECT_TRUE(cells["H25"].toObject()["border"].toBool());
    for (auto it = cells.begin(); it != cells.end(); ++it)
        EXPECT_NE(it.value().toObject()["type"].toString(), QStringLiteral("f"))
            << it.key().toStdString();
}

// With the flag set, the block G8 to L31 must hold neither values nor styles, although the fixture
// does have as-found readings. What lies around the block, such as H6 above it and the as-left
// rows below it, has to stay filled.
TEST(CertificateWorkbook, NewFromFactoryLeavesTheAsReceivedAreaEmpty) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("c.xlsx"));
    writeCertificateWorkbook(Template, file,
                             certificateCells(CertificateResults(), QStringLiteral("n")), true);
    const QJsonObject cells = pyralo::test::ReadCertificateCells(file);
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        const auto at = it.key();
        const QChar column = at[0];
        // The first character is taken as the column and the rest as the row. A two-letter column
        // cannot slip into the block: "GA1" leaves "A1", which toInt turns into 0, and "GA10" is
        // longer than the three characters of "L31".
        const int row = at.mid(1).toInt();
        const bool inside =
            at.size() <= 3 && column >= u'G' && column <= u'L' && row >= 8 && row <= 31;
        // openpyxl lists a cell only with a value or a style of its own.
        EXPECT_FALSE(inside) << at.toStdString() << " "
                             << QJsonDocument(it.value().toObject()).toJson().toStdString();
    }
    for (int row = 44; row <= 62; ++row) {
        // Rows 51 to 55 lie between the zero block (44 to 50) and the full-scale block (56 to 62)
        // and hold no readings, so nothing is asked of them.
        if (row > 50 && row < 56)
            continue;
        EXPECT_TRUE(cells.contains(ref('H', row))) << row;
        EXPECT_TRUE(cells.contains(ref('I', row))) << row;
    }
    expectNumber(cells, "H56", 1000.0);
    expectText(cells, "H6", QStringLiteral("MY12345678")); // above the range: kept
    expectText(cells, "D30", QStringLiteral("J\u00f6rg M\u00fcller"));
}

// Two ways a template can fail: it does not exist, or it exists but cannot be read as a workbook.
// Both must end in ECertificateError before the target file is touched.
TEST(CertificateWorkbook, AMissingOrDamagedTemplateWritesNothing) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("c.xlsx"));
    const QString missing = dir.filePath(QStringLiteral("none.xlsx"));
    try {
        // The cell list can be empty, as the missing template has to be noticed whatever there is
        // to fill in. The catch is written out because the message is compared too, which
        // EXPECT_THROW would not do.
        writeCertificateWorkbook(missing, file, {}, false);
        ADD_FAILURE() << "no error";
    } catch (const ECertificateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Certificate template missing: ") + missing);
    }
    EXPECT_FALSE(QFile::exists(file));

    // An earlier certificate of that name stays as it was when the template is no workbook.
    const QString damaged = dir.filePath(QStringLiteral("damaged.xlsx"));
    QFile d(damaged);
    ASSERT_TRUE(d.open(QIODevice::WriteOnly));
    // A workbook is a ZIP archive, and these four bytes are how a ZIP file normally begins. A
    // check of the first bytes alone would let this file pass, so the error has to come from
    // really reading the archive.
    d.write("PK\x03\x04 not really");
    d.close();
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old certificate");
    old.close();
    EXPECT_THROW(
        writeCertificateWorkbook(damaged, file, certificateCells(CertificateResults(), "n"), false),
        ECertificateError);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old certificate"));
    old.close();
    // The two files are the damaged template and the old certificate. Hidden files are counted as
    // well, since a temporary file may have a name that starts with a dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2)
        << "no temporary file left";
}

// The helper script makes a variant of the template with a formula in H13 and a further sheet,
// then lists the parts inside a workbook, so the package can be checked as well as the cells.
TEST(CertificateWorkbook, ALabTemplateWithFormulasAndOtherSheetsIsFilledCleanly) {
    QTemporaryDir dir;
    const QString lab = dir.filePath(QStringLiteral("lab.xlsx"));
    const QString file = dir.filePath(QStringLiteral("c.xlsx"));
    // Runs the helper script and returns its output as one entry per line. The checks in it are
    // EXPECT because ASSERT returns without a value and cannot be used in a lambda that gives one
    // back. The script gets up to 60 seconds.
    const auto python = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                QStringList{QStringLiteral(PYRALO_TEST_TOOLS "/lab_template.py")} + args);
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    };
    python({QStringLiteral("make"), Template, lab});
    // Makes sure the calculation chain is in the lab template to begin with; otherwise its absence
    // from the result would prove nothing.
    ASSERT_TRUE(
        python({QStringLiteral("parts"), lab}).contains(QStringLiteral("xl/calcChain.xml")));
    writeCertificateWorkbook(lab, file, certificateCells(CertificateResults(), QStringLiteral("n")),
                             false);
    // The formula in H13 is replaced by the number; the list of formula cells
    // goes with every reference to it; the other sheet is untouched.
    const QStringList parts = python({QStringLiteral("parts"), file});
    // A chain that lists H13 as a formula cell no longer fits once H13 holds a number, and a
    // relationship or content type for a part that is gone would leave the package inconsistent.
    // All three therefore have to go together.
    EXPECT_FALSE(parts.contains(QStringLiteral("xl/calcChain.xml")));
    EXPECT_FALSE(parts.contains(QStringLiteral("rel calcChain")));
    EXPECT_FALSE(parts.contains(QStringLiteral("content type calcChain")));
    EXPECT_TRUE(parts.contains(QStringLiteral("xl/worksheets/cover.xml")));
    const QJsonObject cells = pyralo::test::ReadCertificateCells(file);
    expectNumber(cells, "H13", 0.0);
    expectText(cells, "D2", QStringLiteral("n"));
    EXPECT_EQ(cells["H13"].toObject()["format"].toString(), QStringLiteral("0.0"));
}

// Reads the file with Qt's own JSON classes and not with readCertificateJson, so the key names and
// the layout are fixed here. A key renamed in both the writer and the reader would still fail this
// test.
TEST(CertificateJson, HoldsTheReadingsFactorsAndWhoTookThem) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("r.json"));
    writeCertificateJson(file, CertificateResults());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    EXPECT_EQ(o["device"].toString(), QStringLiteral("ZU16"));
    EXPECT_EQ(o["serial"].toString(), QStringLiteral("0123456789"));
    EXPECT_EQ(o["date"].toString(), QStringLiteral("2024-03-05"));
    EXPECT_EQ(o["operator"].toString(), QStringLiteral("J\u00f6rg M\u00fcller"));
    EXPECT_EQ(o["meter"].toObject()["serial"].toString(), QStringLiteral("MY12345678"));
    EXPECT_EQ(o["meter"].toObject()["calibration_document"].toString(),
              QStringLiteral("CAL-2024-017"));
    // The default is true, so a missing key fails here too and cannot pass for a stored false.
    EXPECT_FALSE(o["new_from_factory"].toBool(true));
    const char* gains[] = {"1x", "2x", "4x", "8x", "16x", "32x", "64x"};
    const QJsonArray factors = o["factors"].toArray();
    const QJsonArray found = o["factors_as_found"].toArray();
    ASSERT_EQ(factors.size(), 7);
    ASSERT_EQ(found.size(), 7);
    // The fixture's offsets differ from gain to gain, so factors that land under the wrong gain
    // show up. For 64x, g is 6 and the offset 1234 - 6 = 1228. A missing number reads as 0 and
    // fails as well.
    for (int g = 0; g < 7; ++g) {
        EXPECT_EQ(factors[g].toObject()["gain"].toString(), QString::fromLatin1(gains[g]));
        EXPECT_EQ(factors[g].toObject()["offset"].toInt(), 1234 - g);
        EXPECT_EQ(factors[g].toObject()["span"].toInt(), 8371864 + g);
        EXPECT_EQ(found[g].toObject()["offset"].toInt(), 100 + g);
        EXPECT_EQ(found[g].toObject()["span"].toInt(), 8388608);
    }
    // The readings unrounded, as taken.
    const QJsonObject fs = o["as_found"].toArray()[6].toObject()["full_scale"].toObject();
    EXPECT_EQ(o["as_found"].toArray()[6].toObject()["gain"].toString(), QStringLiteral("64x"));
    EXPECT_DOUBLE_EQ(fs["meter_uV"].toDouble(), 12345678.94);
    EXPECT_DOUBLE_EQ(fs["instrument_uV"].toDouble(), 12345679.49);
    EXPECT_EQ(fs["counts"].toInt(), 8000006);
    EXPECT_DOUBLE_EQ(
        o["as_left"].toArray()[0].toObject()["full_scale"].toObject()["instrument_uV"].toDouble(),
        1010.0);
}

// Writes the results and reads them back with the program's own reader, then compares with fixed
// values and not with the object written, so that an error in the fixture would show too.
TEST(CertificateJson, ReadsBackEverythingTheCertificateShows) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("r.json"));
    TCalibrationResults written = CertificateResults();
    // Set to true so that a reader which skipped the flag and left it false would be caught. The
    // as-found readings must come back all the same.
    written.NewFromFactory = true;
    writeCertificateJson(file, written);
    const TCalibrationResults r = readCertificateJson(file);
    EXPECT_EQ(r.DeviceName, QStringLiteral("ZU16"));
    EXPECT_EQ(r.SerialNumber, QStringLiteral("0123456789"));
    EXPECT_EQ(r.Date.Year, 2024);
    EXPECT_EQ(r.Date.Mon, 3);
    EXPECT_EQ(r.Date.Day, 5);
    EXPECT_EQ(r.Operator, QStringLiteral("J\u00f6rg M\u00fcller"));
    EXPECT_EQ(r.Meter.SerialNumber, QStringLiteral("MY12345678"));
    EXPECT_EQ(r.Meter.CalibrationDocument, QStringLiteral("CAL-2024-017"));
    EXPECT_TRUE(r.NewFromFactory);
    // The fixture's numbers, exactly (no rounding on the way).
    EXPECT_EQ(r.AsFound[6].FullScale.AgilentVoltage, 12345678.94);
    EXPECT_EQ(r.AsFound[6].FullScale.PyraloVoltage, 12345679.49);
    EXPECT_EQ(r.AsFound[6].FullScale.RawCounts, 8000006);
    EXPECT_EQ(r.AsFound[1].ZeroScale.AgilentVoltage, -3.26);
    EXPECT_EQ(r.AsLeft[0].FullScale.PyraloVoltage, 1010.0);
    EXPECT_EQ(r.AsLeft[4].ZeroScale.PyraloVoltage, 0.2);
    EXPECT_EQ(r.FactorsAsLeft.Calibrations[6].Offset, 1228);
    EXPECT_EQ(r.FactorsAsLeft.Calibrations[6].Span, 8371870);
    EXPECT_EQ(r.FactorsAsFound.Calibrations[2].Offset, 102);
}

// The reader must place each entry by its gain name and not by its position in the list, since
// JSON from elsewhere may list the gains differently.
TEST(CertificateJson, TheGainsMayComeInAnyOrder) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("r.json"));
    QJsonObject o = certificateJson(CertificateResults());
    QJsonArray reversed;
    for (const QJsonValue& v : o["as_found"].toArray())
        reversed.prepend(v);
    // The list now starts with 64x. A reader going by position would put 12345678.94 into
    // AsFound[0], where the 1x reading of 1200000 belongs.
    o["as_found"] = reversed;
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(o).toJson());
    f.close();
    const TCalibrationResults r = readCertificateJson(file);
    EXPECT_EQ(r.AsFound[0].FullScale.AgilentVoltage, 1200000.0);
    EXPECT_EQ(r.AsFound[6].FullScale.AgilentVoltage, 12345678.94);
}

// What a damaged, foreign or hostile file gets: an error naming the file and
// the fault, before anything else happens.
TEST(CertificateJson, MalformedOrHostileResultsAreRefusedWithTheReason) {
    QTemporaryDir dir;
    // Every JSON case but the two literal ones is made from this valid object with one thing
    // changed, so the error reported can come only from that change.
    const QJsonObject good = certificateJson(CertificateResults());
    auto without = [&](const char* key) {
        QJsonObject o = good;
        o.remove(QLatin1String(key));
        return QJsonDocument(o).toJson();
    };
    auto with = [&](const char* key, const QJsonValue& v) {
        QJsonObject o = good;
        o[QLatin1String(key)] = v;
        return QJsonDocument(o).toJson();
    };
    // Qt's JSON arrays and objects are values, and what toArray and toObject return are copies.
    // The changed count therefore has to be put back level by level, from the point to its row,
    // the list and the object; leaving out one step would write the unchanged file.
    auto withPoint = [&](const QJsonValue& counts) {
        QJsonObject o = good;
        QJsonArray rows = o["as_left"].toArray();
        QJsonObject row = rows[2].toObject();
        QJsonObject zero = row["zero"].toObject();
        zero["counts"] = counts;
        row["zero"] = zero;
        rows[2] = row;
        o["as_left"] = rows;
        return QJsonDocument(o).toJson();
    };
    QJsonArray sixGains = good["factors"].toArray();
    sixGains.removeLast();
    QJsonArray twice1x = good["factors"].toArray();
    // Puts 1x in the place of 8x. The list still has seven entries, so the length check passes and
    // only the repeated gain can be refused, at index 3 where it appears the second time.
    twice1x[3] = twice1x[0];

    struct Case {
        const char* Name;
        QByteArray Content;
        const char* Says;
    };
    // Several values sit just past a limit: the serial has 12 characters where 11 fit, 30 February
    // passes as digits but is no day, and 4294967296 is 2 to the power of 32, a whole number that
    // does not fit in 32 bits. The last case writes null, which is what Qt's JSON writer puts for
    // a number that is not finite.
    const Case cases[] = {
        {"empty", "", "is not JSON"},
        {"cut off", QJsonDocument(good).toJson().left(200), "is not JSON"},
        {"a list", "[1, 2]", "is not a calibration results file: it holds no JSON object"},
        {"no points", without("as_found"), "\"as_found\" is missing"},
        {"no device", without("device"), "\"device\" is missing"},
        {"a number for a text", with("operator", 42), "\"operator\" must be a text"},
        {"a longer serial than the instrument holds", with("serial", "012345678901"),
         "\"serial\" is longer than 11 characters"},
        {"no such day", with("date", "2024-02-30"), "\"date\" must be a date as YYYY-MM-DD"},
        {"a text for a flag", with("new_from_factory", "yes"),
         "\"new_from_factory\" must be true or false"},
        {"six gains", with("factors", sixGains), "\"factors\" must be a list of 7 entries"},
        {"a gain twice", with("factors", twice1x), "\"factors[3].gain\" names 1x a second time"},
        {"a fraction of a count", withPoint(1.5),
         "\"as_left[2].zero.counts\" must be a whole number"},
        {"counts beyond 32 bits", withPoint(4294967296.0),
         "\"as_left[2].zero.counts\" must be a whole number"},
        {"a huge number", withPoint(QJsonValue()), "\"as_left[2].zero.counts\" must be a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = dir.filePath(QStringLiteral("r.json"));
        QFile f(file);
        // The cases share one file name, and Truncate makes sure that the end of a longer earlier
        // case does not stay behind a shorter one.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.Content);
        f.close();
        try {
            readCertificateJson(file);
            ADD_FAILURE() << "accepted";
        } catch (const ECertificateError& e) {
            EXPECT_TRUE(e.message().contains(file)) << e.what();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.Says))) << e.what();
        }
    }

    // Not files to read: missing, a folder, a FIFO (which must not block), too large.
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    // Opening a FIFO for plain reading waits until someone opens it for writing, and nobody does
    // here. A reader that opened the path before looking at its type would hang the test instead
    // of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString large = dir.filePath(QStringLiteral("large.json"));
    {
        // The inner scope closes the file, which flushes what is still buffered, before the reader
        // looks at its size.
        QFile f(large);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Valid JSON, only padded with blanks past the limit.
        f.write(QJsonDocument(good).toJson() + QByteArray(MaxResultsJsonBytes, ' '));
    }
    // The missing file must carry the system's own words for ENOENT, so the expected text comes
    // from strerror and not from a fixed string. The others are refused for what they are, not for
    // what they contain.
    const struct {
        QString Path;
        QString Says;
    } files[] = {
        {dir.filePath(QStringLiteral("gone.json")),
         QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(ENOENT))},
        {dir.path(), QStringLiteral("is not a regular file")},
        {fifo, QStringLiteral("is not a regular file")},
        {large, QStringLiteral("is too large")},
    };
    for (const auto& c : files) {
        SCOPED_TRACE(c.Path.toStdString());
        try {
            readCertificateJson(c.Path);
            ADD_FAILURE() << "accepted";
        } catch (const ECertificateError& e) {
            // The path must stand in quotes, so that a name with blanks or an odd ending can still
            // be told apart from the rest of the message.
            EXPECT_TRUE(e.message().contains(QStringLiteral("\"") + c.Path + QStringLiteral("\"")))
                << e.what();
            EXPECT_TRUE(e.message().contains(c.Says)) << e.what();
        }
    }
}

namespace {

// A file-size limit on this process for the scope: past it, writes fail with
// EFBIG as they fail with ENOSPC on a full disk, after a short write first.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &FOld);
        // By default SIGXFSZ ends the process when a write goes past the limit. Ignoring it makes
        // the write fail with EFBIG instead, and that has to be in place before the limit is
        // lowered.
        FOldSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = FOld;
        // Only the soft limit is lowered. A process without special rights may raise its soft
        // limit again up to the hard one but could not raise a lowered hard limit, and then the
        // destructor could not undo this.
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Lifts the limit first and restores the signal handling second, the reverse of the
    // constructor. The other way round, a write in between could still end the process.
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldSignal);
    }

private:
    // The limit applies to the whole process, so the earlier limit and signal handler are kept
    // here and put back for the tests that follow.
    rlimit FOld{};
    void (*FOldSignal)(int) = nullptr;
};

} // namespace

// A write that fails halfway must leave the file from before whole, which means the new content
// may not go straight into the target.
TEST(CertificateFile, AWriteCutShortNamesTheFileAndTheSystemsReason) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("big.pdf"));
    const QByteArray old = "the certificate before";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    // Kept outside the scope so that the checks run with the limit lifted; a failure report
    // written to a log file could otherwise hit the limit itself. It stays empty if nothing is
    // thrown, and the comparison then fails.
    QString message;
    {
        // The object needs a name: an unnamed one would be destroyed at once and the limit with
        // it. With 64 KiB allowed and 256 KiB to write, the first part fits and the rest fails.
        const TFileSizeLimit limit(64 * 1024);
        try {
            writeCertificateFile(file, QByteArray(256 * 1024, 'x'));
        } catch (const ECertificateError& e) {
            message = e.message();
        }
    }
    EXPECT_EQ(message.toStdString(), QStringLiteral("Cannot write \"%1\": %2")
                                         .arg(file, QString::fromLocal8Bit(std::strerror(EFBIG)))
                                         .toStdString());
    // The old file stays as it was and no temporary file is left.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("big.pdf")});
}

// The results are on disk before the certificate's steps start: LibreOffice
// (here a stand-in that checks for them) runs only after the JSON is written.
TEST(Certificate, TheResultsAreWrittenBeforeTheCertificate) {
    QTemporaryDir dir;
    const QString json = dir.filePath(QStringLiteral("ZU-0123456789-20240305.json"));
    const QString fake = dir.filePath(QStringLiteral("fake-soffice"));
    QFile script(fake);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script exits with 9 unless the JSON already holds the operator. Its loop then leaves the
    // last argument in b and the one before it in d, so the converter has to be called with the
    // output folder and then the workbook at the end. A workbook "n.xlsx" becomes "n.pdf" in that
    // folder.
    script.write("#!/bin/sh\ngrep -q '\"operator\"' '" + json.toUtf8() +
                 "' || exit 9\nfor a; do d=$b; b=$a; done\nn=$(basename \"$b\" .xlsx)\n"
                 "printf '%%PDF-1.4 fake' > \"$d/$n.pdf\"\n");
    // Closing flushes the script and also lets it run: Linux refuses to execute a file that is
    // still open for writing.
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    TCertificateOptions options;
    options.Folder = dir.path();
    options.TemplatePath = Template;
    options.Pdf.Program = fake;
    const TCertificateReport report = makeCertificate(CertificateResults(), options);
    EXPECT_TRUE(report.ok()) << report.firstError().toStdString();
    // If the JSON came later or not at all, the script would stop before making a PDF and this
    // step would not be Ok.
    EXPECT_TRUE(report.Pdf.Ok) << report.Pdf.Message.toStdString();
    EXPECT_EQ(report.Json.Path, json);
}

// The steps depend on each other only in part: the PDF needs the workbook and the print needs the
// PDF, but the JSON needs neither. One failure therefore stops what builds on it and nothing else.
TEST(Certificate, AMissingTemplateIsReportedAndTheRestGoesOnWhereItCan) {
    QTemporaryDir dir;
    TCertificateOptions options;
    options.Folder = dir.path();
    options.TemplatePath = dir.filePath(QStringLiteral("gone.xlsx"));
    // With a printer chosen, the print step is wanted, so Attempted being false below shows that
    // it was held back by the missing workbook and not merely left out.
    options.Printer = QStringLiteral("Anything");
    const TCertificateReport report = makeCertificate(CertificateResults(), options);
    EXPECT_EQ(report.Name, QStringLiteral("ZU-0123456789-20240305"));
    EXPECT_FALSE(report.ok());
    EXPECT_TRUE(report.Xlsx.Attempted);
    EXPECT_FALSE(report.Xlsx.Ok);
    EXPECT_EQ(report.firstError(),
              QStringLiteral("Certificate template missing: ") + options.TemplatePath);
    // A step that was not tried still has to give a message, so the user learns why there is no
    // PDF.
    EXPECT_FALSE(report.Pdf.Attempted);
    EXPECT_FALSE(report.Pdf.Message.isEmpty());
    EXPECT_FALSE(report.Print.Attempted);
    // The results are not lost: the JSON is written.
    EXPECT_TRUE(report.Json.Ok);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("ZU-0123456789-20240305.json"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("ZU-0123456789-20240305.xlsx"))));
}

// makeCertificate can be called again with the same results and options once the cause of a
// failure is gone, without measuring anew. Files left by the first attempt must not stand in the
// way of the second.
TEST(Certificate, AFailedCertificateIsMadeAgainFromTheResultsInMemory) {
    QTemporaryDir dir;
    // A converter that answers at once with a one-line PDF, as LibreOffice
    // would name it: <outdir>/<base name>.pdf.
    const QString fake = dir.filePath(QStringLiteral("fake-soffice"));
    QFile script(fake);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nfor a; do d=$b; b=$a; done\nn=$(basename \"$b\" .xlsx)\n"
                 "printf '%%PDF-1.4 fake' > \"$d/$n.pdf\"\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const TCalibrationResults results = CertificateResults();
    TCertificateOptions options;
    options.Folder = dir.path();
    // The path is already the final one, only the file is not there yet. The options therefore
    // stay unchanged between the two attempts.
    options.TemplatePath = dir.filePath(QStringLiteral("not-yet.xlsx"));
    options.Pdf.Program = fake;
    const TCertificateReport first = makeCertificate(results, options);
    EXPECT_FALSE(first.ok());
    EXPECT_TRUE(first.firstError().startsWith(QStringLiteral("Certificate template missing")));

    // The lab puts the template in place; the same results make the certificate.
    ASSERT_TRUE(QFile::copy(Template, options.TemplatePath));
    const TCertificateReport second = makeCertificate(results, options);
    EXPECT_TRUE(second.ok()) << second.firstError().toStdString();
    EXPECT_TRUE(second.Xlsx.Ok && second.Pdf.Ok && second.Json.Ok);
    QFile pdf(dir.filePath(QStringLiteral("ZU-0123456789-20240305.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // The script's printf turns the doubled percent sign into one, which is why the file starts
    // with a single one.
    EXPECT_EQ(pdf.readAll(), QByteArray("%PDF-1.4 fake"));
    expectText(pyralo::test::ReadCertificateCells(second.Xlsx.Path), "D2", QStringLiteral("ZU-0123456789-20240305"));
}

// The folder has to exist beforehand: it is not created on the way, and both the workbook and the
// JSON report failure.
TEST(Certificate, AMissingFolderIsNamed) {
    QTemporaryDir dir;
    TCertificateOptions options;
    options.Folder = dir.filePath(QStringLiteral("not-there"));
    options.TemplatePath = Template;
    const TCertificateReport report = makeCertificate(CertificateResults(), options);
    EXPECT_FALSE(report.Xlsx.Ok);
    EXPECT_TRUE(report.Xlsx.Message.contains(QStringLiteral("not-there")))
        << report.Xlsx.Message.toStdString();
    EXPECT_FALSE(report.Json.Ok);
    EXPECT_FALSE(QFileInfo::exists(options.Folder));
}

// Beside the program first (a build tree, a lab's own copy), then the
// installed data folder; with none, the last folder's path is the one named.
TEST(Certificate, TheTemplateIsTakenFromTheFirstFolderThatHoldsOne) {
    QTemporaryDir beside, installed;
    // Puts an empty file in the folder. That is enough, because the search goes by whether a file
    // of that name exists and not by what it contains.
    const auto put = [](const QTemporaryDir& dir) {
        QFile f(dir.filePath(QLatin1String(CertificateTemplateName)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    const QString besidePath = beside.filePath(QLatin1String(CertificateTemplateName));
    const QString installedPath = installed.filePath(QLatin1String(CertificateTemplateName));
    const QStringList folders{beside.path(), installed.path()};

    EXPECT_EQ(certificateTemplateIn(folders), installedPath) << "none: the installed one is named";
    put(installed);
    EXPECT_EQ(certificateTemplateIn(folders), installedPath);
    put(beside);
    EXPECT_EQ(certificateTemplateIn(folders), besidePath);
    // A folder of that name is no template.
    QDir(installed.path()).remove(QLatin1String(CertificateTemplateName));
    // The file has to go first, as mkdir fails while something of that name exists. The installed
    // template is then put back, so the search must pass over the folder beside the program and go
    // on to the next place.
    QFile::remove(besidePath);
    ASSERT_TRUE(QDir(beside.path()).mkdir(QLatin1String(CertificateTemplateName)));
    put(installed);
    EXPECT_EQ(certificateTemplateIn(folders), installedPath);
}

// Guards the build's copy step: each program's folder must hold the same bytes as the source
// template, so a copy that is missing or out of date after a change to the template fails here.
TEST(Certificate, TheTemplateLiesBesideTheBuiltPrograms) {
    for (const char* folder : {PYRALO_APP_DIR, PYRALO_CLI_DIR}) {
        const QString beside =
            QDir(QString::fromUtf8(folder)).filePath(QLatin1String(CertificateTemplateName));
        QFile a(beside), b(Template);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly)) << beside.toStdString();
        ASSERT_TRUE(b.open(QIODevice::ReadOnly));
        EXPECT_EQ(a.readAll(), b.readAll());
    }
}
