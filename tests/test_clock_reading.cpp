// The instrument's clock against the PC's, and the memory's fill in words. Every
// expected value is worked out by hand in the table beside its case.
#include "ClockReading.h"
#include "MemoryFill.h"
#include "ScopedTimeZone.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <gtest/gtest.h>

#include <optional>

using namespace pyralo;

namespace {

// ms since 1970-01-01 UTC of a UTC wall time.
int64_t utcMs(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC).toMSecsSinceEpoch();
}

struct OffsetCase {
    const char* Name;
    TClockDateTime Instrument; // Sec, Min, Hour, Dow, Day, Mon, Year
    int64_t PcUtcMs;
    int32_t Zone; // the PC's local wall time minus UTC, s
    std::optional<int64_t> Expected;
};

class Offset : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(Offset, IsTheInstrumentMinusThePcsWallTimeToTheSecondEachShowed) {
    const OffsetCase& c = GetParam();
    EXPECT_EQ(ClockOffsetSeconds(TClockReading{c.Instrument, c.PcUtcMs, c.Zone}), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Offset,
    ::testing::Values(
        // 10:30:05 on the instrument, 10:30:00 CET on the PC (09:30 UTC).
        OffsetCase{"FiveSecondsFastInWinter",
                   {5, 30, 10, 3, 16, 12, 2026},
                   utcMs(2026, 12, 16, 9, 30, 0),
                   3600,
                   5},
        // The PC at 10:30:00.999 still shows 10:30:00.
        OffsetCase{"PcFractionIsNotRounded",
                   {5, 30, 10, 3, 16, 12, 2026},
                   utcMs(2026, 12, 16, 9, 30, 0, 999),
                   3600,
                   5},
        // Set in winter and never again: in summer it shows 11:00 when Amsterdam shows 12:00.
        OffsetCase{"AnHourBehindInSummer",
                   {0, 0, 11, 1, 1, 7, 2024},
                   utcMs(2024, 7, 1, 10, 0, 0),
                   7200,
                   -3600},
        // New York just after its spring jump: 03:30 EDT on the PC, 02:30 on an instrument kept on
        // EST.
        OffsetCase{"NewYorkSpringForward",
                   {0, 30, 2, 0, 10, 3, 2024},
                   utcMs(2024, 3, 10, 7, 30, 0),
                   -14400,
                   -3600},
        // Behind across the year's end: 23:59:58 against 00:00:03 of the new year.
        OffsetCase{
            "SlowOverNewYear", {58, 59, 23, 2, 31, 12, 2024}, utcMs(2025, 1, 1, 0, 0, 3), 0, -5},
        // Before 1970 the PC's milliseconds are negative and still cut to the second shown.
        OffsetCase{"Before1970", {59, 59, 23, 3, 31, 12, 1969}, -1, 0, 0},
        OffsetCase{"MonthThirteenIsNoDate",
                   {0, 0, 12, 0, 1, 13, 2024},
                   utcMs(2024, 1, 1, 12, 0, 0),
                   0,
                   std::nullopt},
        OffsetCase{"ThirtiethOfFebruaryIsNoDate",
                   {0, 0, 12, 0, 30, 2, 2024},
                   utcMs(2024, 1, 1, 12, 0, 0),
                   0,
                   std::nullopt},
        OffsetCase{"AllZeroIsNoDate", {}, utcMs(2024, 1, 1, 12, 0, 0), 0, std::nullopt}),
    [](const auto& info) { return std::string(info.param.Name); });

// The zone is taken from the PC's clock at the reading, also on the day it changes.
TEST(ClockReading, KeepsThePcsTimeInUtcWithItsZoneAtThatMoment) {
    const TScopedTimeZone amsterdam("Europe/Amsterdam");
    struct Case {
        QDateTime Local;
        int64_t Utc;
        int32_t Zone;
    };
    const Case cases[] = {
        {QDateTime(QDate(2024, 3, 31), QTime(1, 59, 59), Qt::LocalTime),
         utcMs(2024, 3, 31, 0, 59, 59), 3600},
        {QDateTime(QDate(2024, 3, 31), QTime(3, 0, 0), Qt::LocalTime), utcMs(2024, 3, 31, 1, 0, 0),
         7200},
        {QDateTime(QDate(2024, 12, 16), QTime(10, 30, 0, 250), Qt::LocalTime),
         utcMs(2024, 12, 16, 9, 30, 0, 250), 3600},
    };
    const TClockDateTime instrument{0, 0, 3, 0, 31, 3, 2024};
    for (const Case& c : cases) {
        const TClockReading r = ClockReadingAt(instrument, c.Local);
        EXPECT_EQ(r.PcUtcMs, c.Utc) << c.Local.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(r.PcUtcOffsetSeconds, c.Zone) << c.Local.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(r.Instrument, instrument);
    }
    // 03:00 on an instrument at 03:00 CEST on the PC: in step.
    EXPECT_EQ(ClockOffsetSeconds(ClockReadingAt(instrument, cases[1].Local)), 0);
}

TEST(ClockReading, OffsetInWords) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "in step with the PC"},
        {5, "5 s ahead of the PC"},
        {-59, "59 s behind the PC"},
        {125, "2 min 5 s ahead of the PC"},
        {-3603, "1 h 0 min 3 s behind the PC"},
        {90061, "1 d 1 h 1 min 1 s ahead of the PC"},
    };
    for (const auto& [seconds, words] : cases)
        EXPECT_EQ(ClockOffsetText(seconds).toStdString(), words) << seconds;
    EXPECT_EQ(SignedSecondsText(5), "+5 s");
    EXPECT_EQ(SignedSecondsText(-3603), "-3603 s");
    EXPECT_EQ(SignedSecondsText(0), "0 s");
}

TEST(MemoryFill, TextAndBarAgainstTheNominalCapacity) {
    // 64 MiB = 67,108,864 bytes.
    struct Case {
        uint32_t Filled;
        const char* Text;
        int Permille;
    };
    const Case cases[] = {
        {0, "0 B of 64.0 MiB (0.0 %)", 0},
        {1, "1 B of 64.0 MiB (0.0 %)", 10},           // some data: never an empty bar
        {1129, "1.1 KiB of 64.0 MiB (0.0 %)", 10},    // 1129 / 1024 = 1.10
        {1048576, "1.0 MiB of 64.0 MiB (1.6 %)", 15}, // 1/64 = 1.5625 %
        {33554432, "32.0 MiB of 64.0 MiB (50.0 %)", 500},
        {67108864, "64.0 MiB of 64.0 MiB (100.0 %)", 1000},
        {73400320, "70.0 MiB (more than the nominal 64.0 MiB)", 1000}, // 70 MiB
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MemoryFillText(c.Filled).toStdString(), c.Text) << c.Filled;
        EXPECT_EQ(MemoryFillPermille(c.Filled), c.Permille) << c.Filled;
    }
    EXPECT_EQ(NominalMemoryBytes, 67108864u);
}

} // namespace
