// Exports moved onto the PC's clock: every time written (registration start, row
// times, worksheet names) moves by exactly the shift and nothing else changes,
// under every zone and locale. Files are read back by independent readers.
#include "RegistrationExport.h"
#include "RegistrationFixtures.h"
#include "ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <clocale>
#include <string>

using namespace pyralo;
using namespace pyralo::fixtures;

namespace {

const TExportIdentity Identity{QStringLiteral("PY-0012345"), QStringLiteral("2026-03-01")};

// One registration that starts three seconds into the hour Amsterdam skips in
// spring, and one two seconds after a new year's midnight.
TParser Decoded() {
    TRegistration spring = Registration(smSmart0 | smPulse, Clock(2024, 3, 31, 2, 0, 3), 60,
                                        {Rec(100, 200, 150), Pulse(7), Rec(1, 2, 3), Pulse(9)});
    TRegistration newYear =
        Registration(smTemperature, Clock(2024, 1, 1, 0, 0, 2), 3600, {Rec(2100, 2200, 2150)});
    TParser parser;
    parser.DecodeBytes(TRegistrations{spring, newYear});
    return parser;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

QJsonArray ReadBack(const char* script, const QString& file) {
    QProcess p;
    p.start("/usr/bin/python3", {QStringLiteral(PYRALO_TEST_TOOLS "/") + script, file});
    p.waitForFinished(120000);
    if (p.exitCode() != 0)
        ADD_FAILURE() << script << " failed: " << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

// "yyyy-MM-dd HH:mm:ss" moved by Seconds, worked out with Qt's calendar in UTC
// (a zone without shifts), not by the exporter.
QString Moved(const QString& time, int64_t Seconds) {
    const QDateTime t(QDate::fromString(time.left(10), QStringLiteral("yyyy-MM-dd")),
                      QTime::fromString(time.mid(11), QStringLiteral("HH:mm:ss")), Qt::UTC);
    EXPECT_TRUE(t.isValid()) << time.toStdString();
    return t.addSecs(Seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

const QRegularExpression TimeField(QStringLiteral("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}"));

// Every line of Shifted is the line of Plain with each time moved by Seconds.
void ExpectOnlyTimesMoved(const QByteArray& Plain, const QByteArray& Shifted, int64_t Seconds) {
    const QStringList plain = QString::fromLatin1(Plain).split(QStringLiteral("\r\n"));
    const QStringList shifted = QString::fromLatin1(Shifted).split(QStringLiteral("\r\n"));
    ASSERT_EQ(plain.size(), shifted.size());
    int moved = 0;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        QString expected = plain[i];
        // The calibration dates of the sensors are dates, not times: they stay.
        auto it = TimeField.globalMatch(plain[i]);
        qsizetype shiftBy = 0;
        while (it.hasNext()) {
            const auto m = it.next();
            const QString to = Moved(m.captured(), Seconds);
            expected.replace(m.capturedStart() + shiftBy, m.capturedLength(), to);
            shiftBy += to.size() - m.capturedLength();
            ++moved;
        }
        EXPECT_EQ(shifted[i].toStdString(), expected.toStdString()) << "line " << i + 1;
    }
    // Two start lines and three rows.
    EXPECT_EQ(moved, 5);
}

TEST(ClockShift, CsvTimesMoveByExactlyTheShiftAndNothingElse) {
    QTemporaryDir dir;
    const TParser parser = Decoded();
    ExportData(parser, dir.filePath("plain.csv"), Identity);
    const QByteArray plain = ReadAll(dir.filePath("plain.csv"));
    for (const int64_t shift : {int64_t{-5}, int64_t{3600}, int64_t{-86400 - 61}}) {
        const QString file = dir.filePath(QStringLiteral("shift%1.csv").arg(shift));
        ExportData(parser, file, Identity, {}, TExportSettings{shift});
        ExpectOnlyTimesMoved(plain, ReadAll(file), shift);
    }
    // By hand: 5 s earlier puts the spring start before 02:00 and the new year's back into 2023.
    const QByteArray early = ReadAll(dir.filePath("shift-5.csv"));
    EXPECT_TRUE(early.startsWith("Registration start date and time, 2024-03-31 01:59:58\r\n"));
    EXPECT_TRUE(early.contains("\r\n2024-03-31 02:00:58,1.00,1.50,2.00,7.00\r\n"));
    EXPECT_TRUE(early.contains("\r\n2024-03-31 02:01:58,"));
    EXPECT_TRUE(early.contains("Registration start date and time, 2023-12-31 23:59:57\r\n"));
    EXPECT_TRUE(early.contains("\r\n2024-01-01 00:59:57,21.00,21.50,22.00\r\n"));
}

TEST(ClockShift, WorkbookTimesAndSheetNamesMoveByExactlyTheShift) {
    QTemporaryDir dir;
    const TParser parser = Decoded();
    const int64_t shift = -5;
    for (const char* extension : {"xlsx", "xls"}) {
        if (QString::fromLatin1(extension) == QLatin1String("xls") && !XlsExportAvailable())
            continue;
        SCOPED_TRACE(extension);
        const QString plain =
            dir.filePath(QStringLiteral("plain.%1").arg(QLatin1String(extension)));
        const QString moved =
            dir.filePath(QStringLiteral("moved.%1").arg(QLatin1String(extension)));
        ExportData(parser, plain, Identity);
        ExportData(parser, moved, Identity, {}, TExportSettings{shift});
        const bool xlsx = QString::fromLatin1(extension) == QLatin1String("xlsx");
        const QJsonArray a = ReadBack(xlsx ? "read_xlsx_openpyxl.py" : "read_xls_cells.py", plain);
        const QJsonArray b = ReadBack(xlsx ? "read_xlsx_openpyxl.py" : "read_xls_cells.py", moved);
        ASSERT_EQ(a.size(), 2);
        ASSERT_EQ(b.size(), 2);
        EXPECT_EQ(b[0].toObject()["name"].toString(), "2024-03-31 01.59.58");
        EXPECT_EQ(b[1].toObject()["name"].toString(), "2023-12-31 23.59.57");
        for (int sheet = 0; sheet < 2; ++sheet) {
            const QJsonObject ca = a[sheet].toObject()["cells"].toObject();
            const QJsonObject cb = b[sheet].toObject()["cells"].toObject();
            // The numbers of the first column are the start and the row times (its
            // other cells are texts), by either reader's cell names.
            QStringList times;
            for (auto it = ca.begin(); it != ca.end(); ++it) {
                const QString key = it.key();
                const bool firstColumn =
                    xlsx ? key.startsWith(QLatin1Char('A')) : key.endsWith(QLatin1String(":0"));
                if (firstColumn &&
                    (xlsx ? it.value().toArray()[0].isDouble() : it.value().isDouble()))
                    times << key;
            }
            // The start and two rows, the start and one row.
            EXPECT_EQ(times.size(), sheet == 0 ? 3 : 2);
            for (const QString& key : times) {
                const double before = xlsx ? ca[key].toArray()[0].toDouble() : ca[key].toDouble();
                const double after = xlsx ? cb[key].toArray()[0].toDouble() : cb[key].toDouble();
                EXPECT_NEAR((after - before) * 86400.0, double(shift), 1e-3) << key.toStdString();
            }
            // Every other cell as it was.
            for (auto it = ca.begin(); it != ca.end(); ++it)
                if (!times.contains(it.key()))
                    EXPECT_EQ(cb[it.key()], it.value()) << it.key().toStdString();
        }
    }
}

// The same shifted export, byte for byte, under UTC, Amsterdam and New York and a
// German process locale.
TEST(ClockShift, SameBytesUnderEveryZoneAndLocale) {
    QTemporaryDir dir;
    const TParser parser = Decoded();
    const char* zones[] = {"UTC", "Europe/Amsterdam", "America/New_York"};
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    for (const char* extension : {"csv", "xls"}) {
        if (QString::fromLatin1(extension) == QLatin1String("xls") && !XlsExportAvailable())
            continue;
        QByteArray first;
        for (const char* zone : zones) {
            const TScopedTimeZone scoped(zone);
            if (QString::fromLatin1(zone) == QLatin1String("Europe/Amsterdam"))
                std::setlocale(LC_ALL, "de_DE.UTF-8"); // where it is generated
            const QString file = dir.filePath(QStringLiteral("%1.%2").arg(
                QString::fromLatin1(zone).replace('/', '_'), QLatin1String(extension)));
            ExportData(parser, file, Identity, {}, TExportSettings{-3605});
            std::setlocale(LC_ALL, previous.c_str());
            const QByteArray bytes = ReadAll(file);
            if (first.isEmpty())
                first = bytes;
            else
                EXPECT_EQ(bytes, first) << zone << " " << extension;
        }
        ASSERT_FALSE(first.isEmpty());
    }
    // An hour and five seconds back from 02:00:03 is 00:59:58, whatever Amsterdam's clocks did that
    // night.
    EXPECT_TRUE(ReadAll(dir.filePath("UTC.csv"))
                    .startsWith("Registration start date and time, 2024-03-31 00:59:58\r\n"));
}

// Before 1899-12-30 the date-time values count the time of day the other way:
// the shift still moves the start back, not forward. (The rows of such a
// registration are placed by the decoder, which adds its steps the same wrong
// way before any shift: only the start line is checked here.)
TEST(ClockShift, StartBefore1900MovesTheSameWay) {
    QTemporaryDir dir;
    TRegistration old =
        Registration(smTemperature, Clock(1850, 6, 1, 12, 0, 0), 60, {Rec(1, 2, 3)});
    TParser parser;
    parser.DecodeBytes(TRegistrations{old});
    ExportData(parser, dir.filePath("old.csv"), Identity, {}, TExportSettings{-5});
    const QByteArray csv = ReadAll(dir.filePath("old.csv"));
    EXPECT_TRUE(csv.startsWith("Registration start date and time, 1850-06-01 11:59:55\r\n"))
        << csv.left(60).toStdString();
}

// Moved out of the calendar, nothing is written.
TEST(ClockShift, ShiftBeyondTheCalendarIsRefusedBeforeWriting) {
    QTemporaryDir dir;
    TRegistration late =
        Registration(smTemperature, Clock(9999, 12, 31, 23, 0, 0), 60, {Rec(1, 2, 3)});
    TParser parser;
    parser.DecodeBytes(TRegistrations{late});
    EXPECT_THROW(ExportData(parser, dir.filePath("late.csv"), Identity, {}, TExportSettings{3600}),
                 EExportError);
    EXPECT_FALSE(QFile::exists(dir.filePath("late.csv")));
    TRegistration early = Registration(smTemperature, Clock(1, 1, 1, 0, 0, 30), 60, {Rec(1, 2, 3)});
    parser.DecodeBytes(TRegistrations{early});
    EXPECT_THROW(ExportData(parser, dir.filePath("early.csv"), Identity, {}, TExportSettings{-60}),
                 EExportError);
    EXPECT_FALSE(QFile::exists(dir.filePath("early.csv")));
}

} // namespace
