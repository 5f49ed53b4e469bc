// What the station records say about instruments: the drift of the factors
// per gain, the calibration events, the day one counts as calibrated, the
// words of the due list, the history's rows and the instruments known. The records are a real
// SQLite file written by the library from a hand-written fixture; every expected value below was
// read off that fixture by hand.
#include "CalibrationDrift.h"
#include "CalibrationDue.h"
#include "LocalRecords.h"
#include "RecordsFixture.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// gtest looks for PrintTo in the namespace of the type it prints. QString is in the global one, so
// this function has to stay outside the namespaces below; there it would not be found, and failed
// comparisons would not show the text in readable form.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

using namespace pyralo;
using namespace pyralo::test;

namespace {

// An expected point as read off the fixture. The time stays text, so a failure shows it in the
// form in which the fixture has it.
struct TPoint {
    const char* Time;
    qint64 Offset;
    qint64 Span;
};

// Compares two series point by point, in order. The ASSERT leaves only this function, not the
// calling test, and it must come first because the loop indexes `actual` by the length of
// `expected`.
void expectPoints(const std::vector<TDriftPoint>& actual, const std::vector<TPoint>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        EXPECT_EQ(UtcText(actual[i].When), QLatin1String(expected[i].Time));
        EXPECT_EQ(actual[i].Offset, expected[i].Offset);
        EXPECT_EQ(actual[i].Span, expected[i].Span);
    }
}

// Returns a reference into the vector passed in, so callers keep that vector in a variable for as
// long as they use the result.
const TGainDrift& gain(const std::vector<TGainDrift>& drift, int g) {
    for (const TGainDrift& d : drift)
        if (d.Gain == g)
            return d;
    ADD_FAILURE() << "no gain " << g;
    // A missing gain fails the test but still returns an empty entry, so the caller can go on. It
    // is static because the reference has to outlive this call.
    static const TGainDrift none;
    return none;
}

// Every test gets a records file of its own, written anew from the fixture, so none can see what
// another one changed.
class RecordedCalibrations : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path;
    void SetUp() override {
        path = dir.filePath("records.sqlite");
        WriteFixtureRecords(path, "station-history.json", dir.path());
    }
};

} // namespace

TEST_F(RecordedCalibrations, DriftPerGainAsFoundAndAsLeftOldestFirst) {
    const std::vector<TGainDrift> drift =
        CalibrationDrift(TLocalRecords(path).CalibrationEvents("PY-0042"));
    // There is one entry per gain, rising in powers of two, so entry i belongs to gain 2^i. The
    // count must hold before the loop below indexes the entries.
    ASSERT_EQ(drift.size(), 7u);
    const int gains[] = {1, 2, 4, 8, 16, 32, 64};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(drift[i].Gain, gains[i]);
    // The series fit together where nothing moved in between: gain 1 was left at -120 and 8391100
    // on 2023-02-27, and the aborted calibration of 2023-09-12 found the same pair. That
    // calibration then adds a point to AsFound but none to AsLeft.
    const struct {
        int Gain;
        std::vector<TPoint> AsFound, AsLeft;
    } cases[] = {
        // The first calibration, of a unit new from the factory, found only the
        // factory's defaults; the aborted one of 2023-09-12 found factors but
        // stored none.
        {1,
         {{"2023-02-27T13:40:00.000Z", -98, 8392410},
          {"2023-09-12T08:05:00.000Z", -120, 8391100},
          {"2024-03-04T10:30:00.000Z", -131, 8393012}},
         {{"2022-03-01T09:15:00.000Z", -112, 8391021},
          {"2023-02-27T13:40:00.000Z", -120, 8391100},
          {"2024-03-04T10:30:00.000Z", -125, 8391080}}},
        // 2024's as-left offset of gain 2 is a fraction: no instrument holds one.
        {2,
         {{"2023-02-27T13:40:00.000Z", -190, 8391300},
          {"2023-09-12T08:05:00.000Z", -210, 8390200},
          {"2024-03-04T10:30:00.000Z", -222, 8391890}},
         {{"2022-03-01T09:15:00.000Z", -205, 8390117},
          {"2023-02-27T13:40:00.000Z", -210, 8390200}}},
        {64,
         {{"2023-02-27T13:40:00.000Z", -6190, 8388870},
          {"2023-09-12T08:05:00.000Z", -6347, 8387700},
          {"2024-03-04T10:30:00.000Z", -6012, 8389950}},
         {{"2022-03-01T09:15:00.000Z", -6350, 8387655},
          {"2023-02-27T13:40:00.000Z", -6347, 8387700},
          {"2024-03-04T10:30:00.000Z", -6355, 8387690}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("gain " + std::to_string(c.Gain));
        expectPoints(gain(drift, c.Gain).AsFound, c.AsFound);
        expectPoints(gain(drift, c.Gain).AsLeft, c.AsLeft);
    }
}

// Checks that instruments are kept apart and that the result does not depend on the order of the
// events passed in.
TEST_F(RecordedCalibrations, DriftOfAnotherInstrumentAndInAnyOrder) {
    TLocalRecords records(path);
    const std::vector<TGainDrift> other = CalibrationDrift(records.CalibrationEvents("PY-0099"));
    expectPoints(gain(other, 1).AsFound, {{"2023-09-12T08:30:00.000Z", 7, 8388000}});
    expectPoints(gain(other, 1).AsLeft, {{"2023-09-12T08:30:00.000Z", 3, 8388500}});
    // This instrument has factors for gain 1 only. The other gains still have their entries, just
    // without points.
    EXPECT_TRUE(gain(other, 2).AsFound.empty());
    // Even without any event the result has its entries; taking element [0] relies on that.
    EXPECT_TRUE(CalibrationDrift(records.CalibrationEvents("PY-UNKNOWN"))[0].AsFound.empty());

    // The whole history, newest first and with other kinds among it: the same series.
    const std::vector<TGainDrift> fromHistory =
        CalibrationDrift(records.History({"PY-0042", {}, 0}));
    // The filter names the instrument, sets no starting time and, with 0, no limit.
    // CalibrationDrift itself has to pass over the other kinds and bring the points into rising
    // time order, since History delivers the newest first.
    expectPoints(gain(fromHistory, 64).AsLeft, {{"2022-03-01T09:15:00.000Z", -6350, 8387655},
                                                {"2023-02-27T13:40:00.000Z", -6347, 8387700},
                                                {"2024-03-04T10:30:00.000Z", -6355, 8387690}});
}

// Works on events built in memory, without a records file, so single malformed factors can be
// tried one at a time.
TEST(CalibrationDrift, FactorsThatNoInstrumentHoldsAreLeftOut) {
    // The limit is a signed 32-bit number: 2147483647 is 2^31 - 1 and is taken, one more is not.
    // Numbers given as text are refused and not converted. A gain must be one of the seven known:
    // 12 lies between 8 and 16, and 128 is past 64.
    const struct {
        const char* What;
        QJsonObject Factor;
        bool Taken;
    } cases[] = {
        {"whole numbers", {{"Gain", 8}, {"Offset", -5}, {"Span", 8388608}}, true},
        {"the largest span a 32-bit field holds",
         {{"Gain", 8}, {"Offset", 0}, {"Span", 2147483647.0}},
         true},
        {"a span past 32 bits", {{"Gain", 8}, {"Offset", 0}, {"Span", 2147483648.0}}, false},
        {"an offset as text", {{"Gain", 8}, {"Offset", "-5"}, {"Span", 8388608}}, false},
        {"a gain as text", {{"Gain", "8"}, {"Offset", -5}, {"Span", 8388608}}, false},
        {"a gain that is no power of two",
         {{"Gain", 12}, {"Offset", -5}, {"Span", 8388608}},
         false},
        {"a gain of 128", {{"Gain", 128}, {"Offset", -5}, {"Span", 8388608}}, false},
        {"no span", {{"Gain", 8}, {"Offset", -5}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TRecordEvent e;
        e.Kind = TEventKind::Calibration;
        e.PcTime = *UtcFromText("2024-05-06T07:08:09.000Z");
        // The same factor is placed on both sides, so one case checks the as-found and the as-left
        // reading alike.
        e.Payload = {{"FactorsAsFound", QJsonArray{c.Factor}},
                     {"FactorsAsLeft", QJsonArray{c.Factor}}};
        const std::vector<TGainDrift> drift = CalibrationDrift({e});
        // Gain 8 is looked at in every case, also for a factor that claims gain 12 or 128: a
        // refused factor must not end up under a gain it did not name.
        const TGainDrift& g8 = gain(drift, 8);
        EXPECT_EQ(g8.AsFound.size(), c.Taken ? 1u : 0u);
        EXPECT_EQ(g8.AsLeft.size(), c.Taken ? 1u : 0u);
    }
    // Not a calibration: its factors are not a calibration's.
    TRecordEvent connected;
    // The factor itself is well formed, so only the kind of the event can keep it out.
    connected.Kind = TEventKind::Connected;
    connected.Payload = {
        {"FactorsAsFound", QJsonArray{QJsonObject{{"Gain", 1}, {"Offset", 1}, {"Span", 2}}}}};
    const std::vector<TGainDrift> none = CalibrationDrift({connected});
    EXPECT_TRUE(gain(none, 1).AsFound.empty());
}

TEST_F(RecordedCalibrations, CalibrationEventsAreOneInstrumentsOldestFirst) {
    TLocalRecords records(path);
    // The expected ids are in rising time order, the reverse of what History gives. An empty list
    // stands for a serial without calibrations, which is no error.
    const struct {
        const char* Serial;
        QStringList Ids;
    } cases[] = {
        {"PY-0042",
         {"0b6f7d52-1c61-4d0e-9a51-000000000001", "0b6f7d52-1c61-4d0e-9a51-000000000004",
          "0b6f7d52-1c61-4d0e-9a51-000000000005", "0b6f7d52-1c61-4d0e-9a51-000000000008"}},
        {"PY-0099", {"0b6f7d52-1c61-4d0e-9a51-000000000006"}},
        {"PY-UNKNOWN", {}},
        // A serial that only looks like one in SQL: bound, never pasted in.
        {"PY-0042' OR '1'='1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Serial);
        QStringList ids;
        for (const TRecordEvent& e : records.CalibrationEvents(c.Serial)) {
            // This check does not run when nothing is returned; the comparison of the ids after
            // the loop covers that case.
            EXPECT_EQ(e.Kind, TEventKind::Calibration);
            ids << e.Id;
        }
        EXPECT_EQ(ids, c.Ids);
    }
}

// Two sources can date a calibration: a recorded calibration event and the date the instrument
// reports. For PY-0099 the recorded one is of 2023-09-12 and the reported one of 2024-02-20, so
// the reported one counts; for PY-0042 it is the other way round.
TEST_F(RecordedCalibrations, AnInstrumentIsCalibratedOnTheLaterOfRecordedAndReported) {
    TLocalRecords records(path);
    const struct {
        const char* Serial;
        const char* DeviceName;
        QDate Calibrated;
    } cases[] = {
        // Its last calibration event is later than the date it reported.
        {"PY-0042", "Roof east", {2024, 3, 4}},
        // Calibrated elsewhere after its recorded calibration, by its own word;
        // its newest event (a download from the window) names no device.
        {"PY-0099", "Mast west", {2024, 2, 20}},
    };
    const std::vector<TInstrumentCalibration> all = records.LastCalibrations();
    ASSERT_EQ(all.size(), 2u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Serial);
        // The query for one instrument and the list of all must give the same answer, so each case
        // is looked up both ways.
        const TInstrumentCalibration one = records.LastCalibration(c.Serial);
        EXPECT_EQ(one.Serial, QLatin1String(c.Serial));
        EXPECT_EQ(one.DeviceName, QLatin1String(c.DeviceName));
        EXPECT_EQ(one.Calibrated, c.Calibrated);
        const auto listed = std::find_if(all.begin(), all.end(),
                                         [&](const auto& i) { return i.Serial == c.Serial; });
        // Must stop the test on failure, since the iterator is used in the next lines.
        ASSERT_NE(listed, all.end());
        EXPECT_EQ(listed->DeviceName, QLatin1String(c.DeviceName));
        EXPECT_EQ(listed->Calibrated, c.Calibrated);
    }
    // An empty Serial is how a caller can tell that the instrument is not in the records.
    EXPECT_TRUE(records.LastCalibration("PY-UNKNOWN").Serial.isEmpty());
}

TEST_F(RecordedCalibrations, TheDayAnInstrumentCountsAsCalibratedWhenItConnects) {
    // A folder where the records file should be: they cannot be read.
    const QString unreadable = dir.filePath("folder.sqlite");
    ASSERT_TRUE(QDir().mkpath(unreadable));
    // The later date counts, as in the test above, and a single source is enough: an invalid
    // reported date leaves the recorded one, and missing or unreadable records leave the reported
    // one. A broken records file must not disturb connecting.
    const struct {
        const char* What;
        QString Path;
        const char* Serial;
        QDate Reported;
        QDate Expected;
    } cases[] = {
        {"reported before the recorded calibration", path, "PY-0042", {2021, 6, 1}, {2024, 3, 4}},
        {"reported after it", path, "PY-0042", {2024, 6, 1}, {2024, 6, 1}},
        {"no valid date reported", path, "PY-0042", QDate(), {2024, 3, 4}},
        {"not in the records", path, "PY-NEW", {2020, 1, 10}, {2020, 1, 10}},
        {"records that cannot be read", unreadable, "PY-0042", {2020, 1, 10}, {2020, 1, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(CalibratedOnConnect(c.Path, c.Serial, c.Reported), c.Expected);
    }
}

// The filter fields are serial, starting time and limit. An empty serial, an empty time and a
// limit of 0 each switch their condition off.
TEST_F(RecordedCalibrations, HistoryRowsByInstrumentAndTimeNewestFirst) {
    TLocalRecords records(path);
    const QDateTime since2024 = *UtcFromText("2024-01-01T00:00:00.000Z");
    const struct {
        const char* What;
        THistoryFilter Filter;
        // The eleven ids end in the hexadecimal digits 1 to b, rising with time, so one character
        // identifies an event.
        QStringList Lasts; // the ids' last digits
    } cases[] = {
        {"everything", {}, {"b", "a", "9", "8", "7", "6", "5", "4", "3", "2", "1"}},
        {"one instrument", {"PY-0042", {}, 0}, {"9", "8", "7", "5", "4", "3", "2", "1"}},
        {"since 2024", {"", since2024, 0}, {"b", "a", "9", "8", "7"}},
        {"one instrument since 2024", {"PY-0042", since2024, 0}, {"9", "8", "7"}},
        {"the newest two of one", {"PY-0042", {}, 2}, {"9", "8"}},
        {"a serial that only looks like one in SQL", {"PY-0042' OR '1'='1", {}, 0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        QStringList lasts, decoded;
        // HistoryRows and History are two ways to read the same selection. Both run with the same
        // filter and must agree on the events and on their order.
        for (const TEventRow& row : records.HistoryRows(c.Filter))
            lasts << row.Id.right(1);
        for (const TRecordEvent& e : records.History(c.Filter))
            decoded << e.Id.right(1);
        EXPECT_EQ(lasts, c.Lasts);
        EXPECT_EQ(decoded, c.Lasts);
    }
}

// The name comes from the newest event that has one, not simply from the newest event; otherwise
// the second instrument would have an empty name.
TEST_F(RecordedCalibrations, KnownInstrumentsByTheirNewestName) {
    const std::vector<TKnownInstrument> known = TLocalRecords(path).KnownInstruments();
    ASSERT_EQ(known.size(), 2u);
    EXPECT_EQ(known[0].Serial, "PY-0042");
    EXPECT_EQ(known[0].DeviceName, "Roof east");
    // Its newest event, a download from the window, names no device.
    EXPECT_EQ(known[1].Serial, "PY-0099");
    EXPECT_EQ(known[1].DeviceName, "Mast west");
}

TEST(CalibrationDue, WhatTheDueListSaysOfAnInstrument) {
    // A fixed day stands in for the current one, so the expected words stay true whenever the test
    // runs.
    const QDate today(2025, 2, 20);
    const struct {
        QDate Due;
        const char* Expected;
    } cases[] = {
        {QDate(), "never calibrated"},
        {{2025, 2, 20}, "due since 2025-02-20"},
        {{2024, 12, 31}, "due since 2024-12-31"},
        {{2025, 2, 21}, "due on 2025-02-21"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Expected);
        // The calibration date is left empty in every case, so the words follow from the due date
        // and today alone.
        EXPECT_EQ(DueStateText({"PY-1", "name", {}, c.Due}, today), QLatin1String(c.Expected));
    }
}
