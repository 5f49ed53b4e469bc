// The sensor table between the link and the simulated instrument (in this
// process, on a pseudo-terminal): loads, saves, files in between, and every way
// a save can fail before or after the erase.
#include "dmComms.h"
#include "SensorFile.h"
#include "SensorTransfer.h"
#include "SimulatedInstrument.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pyralo;

// This has to stand in the global namespace, where QString lives: GoogleTest finds PrintTo by
// argument-dependent lookup and would not see one in the anonymous namespace below.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Sensitivities are held in thousandths of the table's microvolts, so a minimum of 7500 is loaded
// as 8 and its maximum of 17500 lies 10 uV higher. The full scale of 200000 is loaded as 2000.
TAnalogSensorDefinition Definition(const char* model, uint32_t minSens, int8_t unitScalar = -3) {
    TAnalogSensorDefinition d;
    setTextField(d.Model, QString::fromLatin1(model));
    d.MinSens = minSens;
    d.MaxSens = minSens + 10000;
    setTextField(d.UnitInfo.NormalUnit, QStringLiteral("W/m2"));
    setTextField(d.UnitInfo.IntegralUnit, QStringLiteral("Wh/m2"));
    d.UnitInfo.IntTimebase = 3600;
    d.UnitInfo.UnitScalar = unitScalar;
    d.UnitInfo.Decimals = 1;
    d.UnitInfo.FullScale = 200000;
    return d;
}

// Comparing the encoded bytes checks what goes over the line, and a mismatch is printed as plain
// numbers.
std::vector<std::vector<uint8_t>> BytesOf(const TAnalogSensorDefinitions& table) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& d : table)
        out.push_back(d.toBytes());
    return out;
}

// The simulator is declared before the link, so the link is destroyed first. The signal handler
// keeps a pointer to this object, so an Instrument must stay where it was constructed.
struct Instrument {
    std::unique_ptr<TSimulatedInstrument> sim;
    TCommsData link;
    std::vector<int> codes; // requests the instrument saw

    explicit Instrument(TAnalogSensorDefinitions rows, uint8_t capacity = 32,
                        TSimFaults faults = {}) {
        TInstrumentState state = TInstrumentState::defaults();
        state.SensorTable = std::move(rows);
        state.SensorTableCapacity = capacity;
        sim = std::make_unique<TSimulatedInstrument>(std::move(state));
        sim->setFaults(faults);
        // The handler ignores the signal's flag, so a code is recorded whatever the flag says.
        // That is what lets sawErase() speak for the whole session.
        QObject::connect(sim.get(), &TSimulatedInstrument::requestHandled,
                         [this](int code, bool) { codes.push_back(code); });
        // start() yields the path of the pseudo-terminal, so the simulator has to run before the
        // link is given its port and connected.
        link.SetPortName(sim->start());
        link.Connect();
    }
    const TAnalogSensorDefinitions& table() const { return sim->state().SensorTable; }
    // 20 is the request that erases the sensor table. Once it has been carried out, the old rows
    // exist only in what the host read before.
    bool sawErase() const { return std::find(codes.begin(), codes.end(), 20) != codes.end(); }
};

// Two rows, the number that the restore messages and the question's first argument below are
// checked against.
const TAnalogSensorDefinitions OldTable = {Definition("CMP10", 7500), Definition("SR20", 6500)};

// Models are numbered from zero, so a message that names "NEW1" points to the second row.
std::vector<TSensorRow> NewRows(int count) {
    std::vector<TSensorRow> rows;
    for (int i = 0; i < count; ++i) {
        TSensorRow r = SensorRowFromDefinition(Definition("NEW", 1000));
        r.Model = QStringLiteral("NEW%1").arg(i);
        rows.push_back(r);
    }
    return rows;
}

// Only the expected exception type is caught; another one escapes and fails the test. After an
// unexpected success the empty error lets the caller's remaining checks run.
ESensorTransferError FailureOf(Instrument& instrument, const std::vector<TSensorRow>& rows) {
    try {
        WriteInstrumentSensorTable(instrument.link, rows);
    } catch (const ESensorTransferError& e) {
        return e;
    }
    ADD_FAILURE() << "the save succeeded";
    return ESensorTransferError({}, false);
}

} // namespace

TEST(SensorTransfer, LoadConvertsEveryRowInTheInstrumentsOrder) {
    Instrument instrument({Definition("SR20", 6500, 15), Definition("CMP10", 7500)}, 20);
    const TInstrumentSensorTable table = ReadInstrumentSensorTable(instrument.link);
    EXPECT_EQ(table.Used, 2);
    EXPECT_EQ(table.Capacity, 20);
    const auto rows = SensorRowsFromInstrument(table);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Model, "SR20");
    // Halves go to the even number: 6500 becomes 6 and 16500 becomes 16, while 7500 in the other
    // row becomes 8.
    EXPECT_EQ(rows[0].MinSens, 6);
    EXPECT_EQ(rows[0].MaxSens, 16);
    EXPECT_EQ(rows[0].Scalar, "?") << "a power of ten outside -14..14";
    EXPECT_EQ(rows[1].MinSens, 8);
    EXPECT_EQ(rows[1].Scalar, "m");
    EXPECT_EQ(rows[1].FullScale, 2000);
}

TEST(SensorTransfer, InstrumentToFileToInstrumentSendsTheSameRows) {
    TAnalogSensorDefinition longest = Definition("ABCDEFGHIJKLM", 0, 12);
    // 2147483 uV times 1000. One microvolt more would pass 2147483647, the largest signed 32-bit
    // number.
    longest.MaxSens = 2147483000; // the largest sensitivity written back whole
    setTextField(longest.UnitInfo.NormalUnit, QStringLiteral("123456789"));
    setTextField(longest.UnitInfo.IntegralUnit, QStringLiteral("abcdefghi"));
    longest.UnitInfo.NotNegative = 1;
    // A multiple of 100 close to the lowest signed 32-bit number, because the file holds the full
    // scale divided by 100 here and anything finer would not come back.
    longest.UnitInfo.FullScale = -2147483600;
    // Whole thousands on purpose: 7500 would return from the file as 8000 and the byte comparison
    // would fail.
    const TAnalogSensorDefinitions original = {longest, Definition("CMP10", 8000),
                                               Definition("SR20", 6000, 0)};
    Instrument instrument(original);

    QTemporaryDir dir;
    const QString file = dir.filePath("fleet.xml");
    SaveSensorFile(file, SensorRowsFromInstrument(ReadInstrumentSensorTable(instrument.link)));
    WriteInstrumentSensorTable(instrument.link, LoadSensorFile(file));
    EXPECT_EQ(BytesOf(instrument.table()), BytesOf(original));
    // Without this check the comparison above would also pass if nothing had been written.
    EXPECT_TRUE(instrument.sawErase());
}

TEST(SensorTransfer, RefusalsBeforeTheEraseLeaveTheInstrumentUntouched) {
    struct Case {
        const char* what;
        uint8_t capacity;
        std::vector<TSensorRow> rows;
        const char* reason;
    };
    std::vector<TSensorRow> tooSensitive = NewRows(2);
    // 2147484 times 1000 is 2147484000, just above 2147483647. It is put in the second row to show
    // that the message names the row at fault and not simply the first.
    tooSensitive[1].MaxSens = 2147484;
    std::vector<TSensorRow> unknownPrefix = NewRows(1);
    unknownPrefix[0].Scalar = "?";
    const Case cases[] = {
        {"more rows than the instrument holds", 2, NewRows(3),
         "The PYRALO holds at most 2 sensors; the table has 3. The PYRALO keeps its table."},
        {"sensitivity whose thousandfold does not fit", 32, tooSensitive,
         "Sensor \"NEW1\", Max. sens. (uV): 2147484 uV is more than the instrument can store"},
        {"prefix without a letter", 32, unknownPrefix,
         "Sensor \"NEW0\", Scalar: \"?\" is not a unit prefix"},
        {"empty table", 32, {}, "The table has no rows; the PYRALO keeps its table."},
    };
    for (const Case& c : cases) {
        // Each case gets its own instrument, so an erase or a changed row in one case cannot show
        // up in the next.
        Instrument instrument(OldTable, c.capacity);
        const ESensorTransferError e = FailureOf(instrument, c.rows);
        EXPECT_TRUE(e.Message().contains(QString::fromLatin1(c.reason)))
            << c.what << ": " << e.Message().toStdString();
        EXPECT_FALSE(e.InstrumentChanged()) << c.what;
        EXPECT_FALSE(instrument.sawErase()) << c.what;
        EXPECT_EQ(BytesOf(instrument.table()), BytesOf(OldTable)) << c.what;
    }
}

// The accepted side of both limits: three rows in a table for three, and 2147483 uV, one less than
// the value refused above.
TEST(SensorTransfer, ExactlyTheCapacityAndTheLargestSensitivityAreWritten) {
    Instrument instrument(OldTable, 3);
    std::vector<TSensorRow> rows = NewRows(3);
    rows[2].MaxSens = 2147483;
    WriteInstrumentSensorTable(instrument.link, rows);
    ASSERT_EQ(instrument.table().size(), 3u);
    EXPECT_EQ(instrument.table()[2].MaxSens, 2147483000u);
    EXPECT_EQ(textField(instrument.table()[0].Model), "NEW0");
}

TEST(SensorTransfer, AFailureAfterTheEraseWritesThePreviousRowsBack) {
    TSimFaults faults;
    // The number counts add requests, not rows, and runs on while the old table is written back.
    // Adds 3 and 4 are therefore the two old rows, and both succeed.
    faults.FailAdd = {2}; // the second row of the new table
    Instrument instrument(OldTable, 32, faults);
    const ESensorTransferError e = FailureOf(instrument, NewRows(3));
    EXPECT_EQ(e.Message(),
              "Device did not accept analog sensor table row. The PYRALO holds its previous table "
              "again (2 rows).");
    EXPECT_FALSE(e.InstrumentChanged());
    EXPECT_EQ(BytesOf(instrument.table()), BytesOf(OldTable));
}

TEST(SensorTransfer, WhenWritingBackFailsTooTheInstrumentIsSaidToBePartlyWritten) {
    TSimFaults faults;
    // Add 1 stores NEW0, add 2 fails, add 3 restores CMP10 and add 4 fails on SR20.
    faults.FailAdd = {2, 4}; // the new table's second row, then the old table's second row
    Instrument instrument(OldTable, 32, faults);
    const ESensorTransferError e = FailureOf(instrument, NewRows(3));
    EXPECT_TRUE(e.Message().startsWith(
        "Device did not accept analog sensor table row. Writing back its previous 2 "
        "rows failed too"))
        << e.Message().toStdString();
    EXPECT_TRUE(e.Message().endsWith("the PYRALO's sensor table is left partly written."))
        << e.Message().toStdString();
    EXPECT_TRUE(e.InstrumentChanged());
    // One row and not two: the table was erased again before the old rows were written back, so
    // NEW0 is gone and CMP10 stands alone.
    EXPECT_EQ(instrument.table().size(), 1u);
}

TEST(SensorTransfer, TheQuestionComesLastAndItsAnswerDecides) {
    struct Case {
        const char* what;
        bool agree;
        bool disconnect; // the cable goes while the question is open
        bool written;
        const char* reason;
    };
    const Case cases[] = {
        {"agreed", true, false, true, ""},
        {"declined", false, false, false, ""},
        {"disconnected meanwhile", true, true, false,
         "The PYRALO was disconnected before its table was erased; it keeps its table."},
    };
    for (const Case& c : cases) {
        Instrument instrument(OldTable, 32);
        std::vector<std::pair<int, int>> asked;
        // Stays false when the call throws, so the disconnected case is checked by the same lines
        // as the declined one.
        bool written = false;
        QString reason;
        try {
            written = WriteInstrumentSensorTable(instrument.link, NewRows(3),
                                                 [&](int instrumentRows, int tableRows) {
                                                     asked.emplace_back(instrumentRows, tableRows);
                                                     // At the moment of asking, nothing has been erased
                                                     // yet, which is what makes declining harmless.
                                                     EXPECT_FALSE(instrument.sawErase()) << c.what;
                                                     if (c.disconnect)
                                                         instrument.link.Disconnect();
                                                     return c.agree;
                                                 });
        } catch (const ESensorTransferError& e) {
            reason = e.Message();
            EXPECT_FALSE(e.InstrumentChanged()) << c.what;
        }
        // Asked exactly once, with the instrument's 2 rows first and the new table's 3 second.
        EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{2, 3}})) << c.what;
        EXPECT_EQ(written, c.written) << c.what;
        EXPECT_EQ(reason, QString::fromLatin1(c.reason)) << c.what;
        // The simulator lives in this process, so its table can be inspected even after the link
        // has been disconnected.
        EXPECT_EQ(instrument.table().size(), c.written ? 3u : 2u) << c.what;
        EXPECT_EQ(instrument.sawErase(), c.written) << c.what;
    }
    // A table that is refused is not asked about.
    Instrument instrument(OldTable, 2);
    bool asked = false;
    // The callback would agree if it were called, so a wrongly asked question could not pass for a
    // refusal.
    EXPECT_THROW(WriteInstrumentSensorTable(instrument.link, NewRows(3),
                                            [&](int, int) { return asked = true; }),
                 ESensorTransferError);
    EXPECT_FALSE(asked);
}
