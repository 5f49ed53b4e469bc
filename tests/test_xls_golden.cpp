// The .xls export's bytes, pinned: small workbooks against files checked in beside
// the tests, a large one (two sheets, a FAT past the header's 109 entries, RK, MULRK
// and NUMBER cells) against the SHA-256 of the output the writer gave when it still
// built the whole workbook in memory.
#include "RegistrationExport.h"
#include "RegistrationFixtures.h"
#include "XlsStreamingWorkbook.h"
#include "XlsWorkbook.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <random>
#include <sstream>

using namespace pyralo;
using namespace pyralo::fixtures;

namespace {

const TExportIdentity Identity{QStringLiteral("PY-0012345"), QStringLiteral("2026-03-01")};

TRegistrations TwoRegistrations() {
    TRegistration a = Registration(smSmart0 | smAnalog | smPulse, Clock(2026, 12, 16, 10, 0, 0), 60,
                                   {Rec(-250, 123456, 1234), Rec(100, 300, 200), Pulse(42),
                                    Rec(0, 1, -1), Rec(99999, 123456789, 100000),
                                    Pulse((uint64_t{1} << 63) + 1)});
    SetText(a.Header.SensorInfo.Smart0.SensorModel, "SMP10");
    a.Header.SensorInfo.Smart0.SensorSerial = 123456;
    a.Header.SensorInfo.Smart0.SensorCalDate = Date(2025, 6, 30);
    SetText(a.Header.SensorInfo.Analog.SensorModel, "CMP3");
    a.Header.SensorInfo.Analog.Sensitivity = 15000;
    SetText(a.Header.SensorInfo.Pulse.PulseDescription, "kWh meter");
    SetText(a.Header.UnitInfo[stSmart0].NormalUnit, "W/m2");
    SetText(a.Header.UnitInfo[stAnalog].NormalUnit, "W/m2");
    SetText(a.Header.UnitInfo[stPulse].NormalUnit, "kWh");
    TRegistration b =
        Registration(smPulse, Clock(2026, 12, 17, 0, 0, 0), 43200, {Pulse(0), Pulse(5)});
    SetText(b.Header.UnitInfo[stPulse].NormalUnit, "pulses");
    // No samples, a 24-byte model, Windows-1252 text, a unit starting with a zero byte.
    TRegistration c = Registration(smSmart4 | smTemperature, Clock(2027, 1, 2, 3, 4, 5), 1);
    c.Header.SensorInfo.Smart4.SensorModel = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H',
                                             'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P',
                                             'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X'};
    c.Header.SensorInfo.Smart4.SensorSerial = 4294967295u;
    c.Header.UnitInfo[stSmart4].NormalUnit = {0, 'W', 'm'};
    SetText(c.Header.SensorInfo.Temperature.SensorModel, "PT100 \xb0");
    c.Header.SensorInfo.Temperature.SensorCalDate = Date(2024, 2, 29);
    SetText(c.Header.UnitInfo[stTemperature].NormalUnit, "\xb0"
                                                         "C");
    return {a, b, c};
}

// All eight channels over 70,000 steps: two sheets, about 11 MB. Mostly hundredths
// (RK, MULRK runs); now and then a value too large for an RK number, which breaks a
// run with a NUMBER record.
TRegistrations LargeRegistration() {
    std::minstd_rand random(20261216);
    std::vector<TSampleData> records;
    const size_t steps = 70000;
    records.reserve(steps * 8);
    for (size_t step = 0; step < steps; ++step) {
        for (int k = 0; k < 7; ++k) {
            auto v = int32_t(random() % 2000000) - 1000000;
            if (random() % 97 == 0)
                v = 2100000000 - int32_t(step);
            records.push_back(Rec(v - 17, v + 23, v));
        }
        records.push_back(Pulse(step % 5 == 0 ? (uint64_t{1} << 40) + step : step));
    }
    return {Registration(0xFF, Clock(2025, 3, 30, 1, 59, 0), 60, std::move(records))};
}

QByteArray Export(const TRegistrations& raw, const QString& path) {
    TParser parser;
    parser.DecodeBytes(raw);
    ExportData(parser, path, Identity);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

TEST(XlsGolden, SmallWorkbookMatchesTheCheckedInFile) {
    QTemporaryDir dir;
    const QByteArray written = Export(TwoRegistrations(), dir.filePath("out.xls"));
    QFile golden(QStringLiteral(PYRALO_TEST_DATA "/export/three_registrations.xls"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written == golden.readAll())
        << "kept for comparison: " << (dir.setAutoRemove(false), dir.filePath("out.xls").toStdString());
}

TEST(XlsGolden, LargeWorkbookKeepsItsBytes) {
    QTemporaryDir dir;
    const QByteArray written = Export(LargeRegistration(), dir.filePath("large.xls"));
    EXPECT_GT(written.size(), 8 * 1024 * 1024) << "the fixture should need DIFAT sectors";
    EXPECT_EQ(QCryptographicHash::hash(written, QCryptographicHash::Sha256).toHex().toStdString(),
              "608265059fcc55b971cd2075ff6f9624ae440d79ea3ea37f582c6c87d47bf6ed");
}

// The same calls on both workbooks: two sheets, widths, a merged title, labels and
// blanks, RK runs broken by a NUMBER, dates.
template <class TBook, class TSheetOf>
void FillBoth(TBook& book, TSheetOf sheetOf) {
    for (int s = 0; s < 2; ++s) {
        auto& sheet = sheetOf(book, s == 0 ? "First" : "Second");
        sheet.setColumnWidth(0, 20.5);
        sheet.setColumnWidth(3, 9);
        sheet.writeMergedLabel(0, 1, 0, 3, "Title");
        sheet.writeLabel(1, 0, "Time");
        sheet.writeLabel(1, 1, "");
        sheet.writeLabel(1, 2, "Wert \xc3\xa4");
        for (int row = 2; row < 300; ++row) {
            sheet.writeDateTime(row, 0, 46000 + row / 1440.0);
            for (int col = 1; col < 6; ++col)
                sheet.writeNumber(row, col, col == 4 && row % 7 == 0 ? 1e300 : row * 0.01 - col,
                                  {.number = TXlsNumberFormat::TwoDecimals});
            sheet.writeDate(row, 6, 45000 + s);
        }
    }
}

std::string InMemoryBytes() {
    TXlsWorkbook book;
    FillBoth(book, [](TXlsWorkbook& b, const char* name) -> TXlsSheet& { return b.addSheet(name); });
    std::ostringstream out;
    book.write(out);
    return out.str();
}

// The streaming workbook is its own sheet: addSheet returns nothing to write into.
TXlsStreamingWorkbook& AddStreamingSheet(TXlsStreamingWorkbook& b, const char* name) {
    b.addSheet(name);
    return b;
}

TEST(XlsStreaming, SameCallsGiveTheBytesOfTheInMemoryWorkbook) {
    TXlsStreamingWorkbook book;
    FillBoth(book, AddStreamingSheet);
    std::ostringstream out;
    book.write(out, [&] { FillBoth(book, AddStreamingSheet); });
    EXPECT_TRUE(out.str() == InMemoryBytes());
}

TEST(XlsStreaming, CellsOutOfOrderAreRefused) {
    TXlsStreamingWorkbook book;
    book.addSheet("Data");
    book.writeNumber(3, 2, 1);
    EXPECT_THROW(book.writeNumber(3, 2, 1), EXlsError) << "the same cell twice";
    EXPECT_THROW(book.writeNumber(2, 5, 1), EXlsError) << "an earlier row";
    EXPECT_THROW(book.addSheet("data"), EXlsError) << "names are unique ignoring case";
}

TEST(XlsStreaming, ASecondPassThatDiffersIsAnError) {
    TXlsStreamingWorkbook book;
    FillBoth(book, AddStreamingSheet);
    std::ostringstream out;
    EXPECT_THROW(book.write(out, [&] { book.addSheet("Other"); }), std::logic_error);
    TXlsStreamingWorkbook fewer;
    FillBoth(fewer, AddStreamingSheet);
    EXPECT_THROW(fewer.write(out, [&] { fewer.addSheet("First"); }), std::logic_error);
}

} // namespace
