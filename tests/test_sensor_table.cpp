// The analog sensor table without an instrument: conversions both ways, the
// per-cell checks, the grid's model and the XML files.
#include "SensorFile.h"
#include "SensorRow.h"
#include "SensorTableModel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <set>

#include <sys/stat.h>

using namespace pyralo;

// gtest finds PrintTo by argument-dependent lookup, so it has to stand in QString's own namespace,
// the global one, and not in the anonymous namespace below. With it, a failed comparison shows the
// text in quotes, which makes empty strings and trailing blanks visible.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Gives a row that passes the checks as it stands, so a test can spoil one field and know that
// field causes the error. Values are in the table's units: the sensitivities 7 and 15 are stored
// as 7000 and 15000, the full scale -2 as -200.
TSensorRow Row(const QString& model, int64_t minSens = 7, int64_t maxSens = 15) {
    TSensorRow r;
    r.Model = model;
    r.MinSens = minSens;
    r.MaxSens = maxSens;
    r.Scalar = QStringLiteral("m");
    r.NormalUnit = QStringLiteral("V");
    r.IntegralUnit = QStringLiteral("Vs");
    r.Timebase = 3600;
    r.Decimals = 2;
    r.NotNegative = true;
    r.FullScale = -2;
    return r;
}

// Models run S00000, S00001 and so on. The five padded digits keep them distinct and make the
// order of the text the order of creation, so the sorting model leaves them in place.
std::vector<TSensorRow> ManyRows(int count) {
    std::vector<TSensorRow> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(Row(QStringLiteral("S%1").arg(i, 5, 10, QLatin1Char('0'))));
    return rows;
}

std::vector<uint8_t> Bytes(const TAnalogSensorDefinition& d) {
    return d.toBytes();
}

// Turns a refusal into text that can be compared. An empty result means that f returned normally;
// an exception of another type passes through and fails the test.
QString ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ESensorTableError& e) {
        return e.Message();
    }
    return {};
}

} // namespace

// Stored values are thousandths of the uV shown, and a tie goes to the even neighbour: 6500 lies
// between 6 and 7 and gives 6, 7500 gives 8. Plain rounding up would turn 6500 into 7 and 500 into
// 1. The largest 32-bit value guards against an overflow: adding 500 to it in 32 bits before
// dividing would wrap around to 499 and show 0.
TEST(SensorConversion, SensitivitiesRoundHalfToEvenFromThousandths) {
    const struct {
        uint32_t thousandths;
        int64_t uv;
    } cases[] = {
        {7500, 8}, {6500, 6}, {8500, 8}, {500, 0}, {1500, 2},
        {7499, 7}, {7501, 8}, {0, 0},    {999, 1}, {4294967295u, 4294967},
    };
    for (const auto& c : cases) {
        TAnalogSensorDefinition d;
        d.MinSens = c.thousandths;
        d.MaxSens = c.thousandths;
        const TSensorRow row = SensorRowFromDefinition(d);
        EXPECT_EQ(row.MinSens, c.uv) << c.thousandths;
        EXPECT_EQ(row.MaxSens, c.uv) << c.thousandths;
    }
}

// The instrument stores hundredths. The negative cases tell truncation from rounding down: -250 is
// -2.5 and must show as -2, not -3, and -199 must show as -1. Both ends of the 32-bit range are
// covered, the lower one written as a subtraction because 2147483648 does not fit an int.
TEST(SensorConversion, FullScaleTruncatesTowardZero) {
    const struct {
        int32_t stored;
        int64_t shown;
    } cases[] = {
        {150, 1},
        {-250, -2},
        {199, 1},
        {-199, -1},
        {99, 0},
        {0, 0},
        {2147483647, 21474836},
        {-2147483647 - 1, -21474836},
    };
    for (const auto& c : cases) {
        TAnalogSensorDefinition d;
        d.UnitInfo.FullScale = c.stored;
        EXPECT_EQ(SensorRowFromDefinition(d).FullScale, c.shown) << c.stored;
    }
}

// The two directions are not exact inverses. A power that is no multiple of 3 is read as the
// prefix of its group and written back as that prefix's own power: -14 reads as "p", and "p" is
// stored as -12.
TEST(SensorConversion, PrefixFromPowerOfTenAndBack) {
    // The character at the power divided by 3, truncating toward zero: every
    // power from -14 to 14 has one.
    const struct {
        int8_t power;
        const char* prefix;
    } fromInstrument[] = {
        {-128, "?"}, {-15, "?"}, {-14, "p"}, {-13, "p"}, {-12, "p"}, {-11, "n"}, {-10, "n"},
        {-9, "n"},   {-8, "u"},  {-7, "u"},  {-6, "u"},  {-5, "m"},  {-4, "m"},  {-3, "m"},
        {-2, ""},    {-1, ""},   {0, ""},    {1, ""},    {2, ""},    {3, "k"},   {4, "k"},
        {5, "k"},    {6, "M"},   {7, "M"},   {8, "M"},   {9, "G"},   {10, "G"},  {11, "G"},
        {12, "T"},   {13, "T"},  {14, "T"},  {15, "?"},  {127, "?"},
    };
    for (const auto& c : fromInstrument)
        EXPECT_EQ(ScalarFromPowerOfTen(c.power), QString::fromLatin1(c.prefix)) << int(c.power);

    // Case matters here, since "m" is -3 and "M" is 6, so "K" is refused and not taken for "k". A
    // single blank counts as no prefix. The "?" that stands for an unreadable power has no way
    // back and yields nullopt.
    const struct {
        const char* prefix;
        std::optional<int8_t> power;
    } toInstrument[] = {
        {"m", -3},
        {"M", 6},
        {"", 0},
        {" ", 0},
        {"p", -12},
        {"T", 12},
        {"u", -6},
        {"x", std::nullopt},
        {"?", std::nullopt},
        {"K", std::nullopt},
        {"mm", std::nullopt},
    };
    for (const auto& c : toInstrument)
        EXPECT_EQ(PowerOfTenFromScalar(QString::fromLatin1(c.prefix)), c.power) << c.prefix;
    EXPECT_EQ(ScalarChoices(), (QStringList{"p", "n", "u", "m", "", "k", "M", "G", "T"}));
}

// Pins the whole 52-byte layout, so a reordered field, added padding or changed byte order shows
// up here. Numbers are little-endian: 7000 is 0x1B58 and goes out as 58 1B 00 00. Negative ones
// are two's complement: -3 becomes FD, and -200 becomes 38 FF FF FF.
TEST(SensorConversion, RowBecomesTheInstrumentsBytes) {
    // By offset: model at 0, the sensitivities at 14 and 18, the units at 22 and 32, time base at
    // 42, power of ten at 44, decimals at 45, the flag at 46, a reserved byte at 47 and full scale
    // at 48. Later tests index into the bytes with these numbers.
    const std::vector<uint8_t> expected = {
        'C',  'M',  'P',  '1',  '0', 0, 0, 0, 0, 0, 0, 0, 0, 0, // Model
        0x58, 0x1B, 0,    0,                                    // 7000
        0x98, 0x3A, 0,    0,                                    // 15000
        'V',  0,    0,    0,    0,   0, 0, 0, 0, 0,             // NormalUnit
        'V',  's',  0,    0,    0,   0, 0, 0, 0, 0,             // IntegralUnit
        0x10, 0x0E,                                             // 3600 s
        0xFD,                                                   // 10^-3
        2,    1,    0,                                          // decimals, not negative, reserved
        0x38, 0xFF, 0xFF, 0xFF,                                 // -200
    };
    EXPECT_EQ(Bytes(DefinitionFromSensorRow(Row("CMP10"), "CMP10")), expected);
}

// A text field gives up its last byte to the terminator: 14 bytes hold 13 model characters and 10
// bytes hold 9 unit characters. Everything behind the text must be zero as well, so no stale bytes
// reach the instrument.
TEST(SensorConversion, TextWidthsKeepATerminatingZero) {
    const struct {
        const char* model;
        const char* unit;
    } cases[] = {
        {"ABCDEFGHIJKL", "12345678"},   // the table's widths: two zero bytes follow
        {"ABCDEFGHIJKLM", "123456789"}, // what the instrument's fields hold: one zero byte
    };
    for (const auto& c : cases) {
        TSensorRow r = Row(QString::fromLatin1(c.model));
        r.NormalUnit = QString::fromLatin1(c.unit);
        // The "x" leaves no trace in the bytes: the model compared below comes from the row.
        const auto bytes = Bytes(DefinitionFromSensorRow(r, "x"));
        const size_t modelLen = strlen(c.model), unitLen = strlen(c.unit);
        EXPECT_TRUE(std::equal(c.model, c.model + modelLen, bytes.begin())) << c.model;
        EXPECT_TRUE(std::all_of(bytes.begin() + modelLen, bytes.begin() + 14,
                                [](uint8_t b) { return b == 0; }));
        // The normal unit occupies bytes 22 to 31, right after the 14-byte model and the two
        // 4-byte sensitivities.
        EXPECT_TRUE(std::equal(c.unit, c.unit + unitLen, bytes.begin() + 22)) << c.unit;
        EXPECT_TRUE(std::all_of(bytes.begin() + 22 + unitLen, bytes.begin() + 32,
                                [](uint8_t b) { return b == 0; }));
    }
}

// Loading and saving returns the same bytes as long as each number survives its conversion, so the
// sensitivities are multiples of 1000, the full scale is a multiple of 100 and the power is a
// multiple of 3. A stored 7500 would be shown as 8 and come back as 8000.
TEST(SensorConversion, InstrumentRowSurvivesALoadAndSave) {
    TAnalogSensorDefinition d;
    setTextField(d.Model, QStringLiteral("ABCDEFGHIJKLM")); // 13 characters
    d.MinSens = 7000;
    d.MaxSens = 2147483000; // the largest whose value in uV is written back whole
    setTextField(d.UnitInfo.NormalUnit, QStringLiteral("W/m2 abcd")); // 9 characters
    setTextField(d.UnitInfo.IntegralUnit, QStringLiteral("Wh/m2abcd"));
    // Time base and decimals sit at the top of their 16-bit and 8-bit ranges, so a signed or
    // narrower type on the way would change them.
    d.UnitInfo.IntTimebase = 65535;
    d.UnitInfo.UnitScalar = 12;
    d.UnitInfo.Decimals = 255;
    d.UnitInfo.NotNegative = 1;
    d.UnitInfo.FullScale = -2147483600;
    EXPECT_EQ(Bytes(DefinitionFromSensorRow(SensorRowFromDefinition(d), "x")), Bytes(d));
}

// The limits come from scaling back into signed 32 bits, whose maximum is 2147483647. 2147483 uV
// becomes 2147483000 and fits, 2147484 uV does not; a full scale of 21474836 becomes 2147483600
// and fits, 21474837 does not. A load can show up to 4294967 uV, so a row read from an instrument
// may still be refused on saving.
TEST(SensorConversion, ValuesTheInstrumentCannotHoldStopTheSave) {
    struct Case {
        const char* what;
        std::function<void(TSensorRow&)> edit;
        const char* message; // empty: accepted
    };
    const Case cases[] = {
        {"largest sensitivity", [](TSensorRow& r) { r.MaxSens = 2147483; }, ""},
        {"sensitivity too large", [](TSensorRow& r) { r.MaxSens = 2147484; },
         "Sensor \"CMP10\", Max. sens. (uV): 2147484 uV is more than the instrument can store (at "
         "most 2147483)"},
        {"min sensitivity too large", [](TSensorRow& r) { r.MinSens = 4294967295; },
         "Min. sens. (uV)"},
        {"full scale too large", [](TSensorRow& r) { r.FullScale = 21474837; },
         "Max. Full scale input"},
        {"full scale too small", [](TSensorRow& r) { r.FullScale = -21474837; },
         "Max. Full scale input"},
        {"smallest full scale", [](TSensorRow& r) { r.FullScale = -21474836; }, ""},
        {"time base", [](TSensorRow& r) { r.Timebase = 65536; },
         "Int. timebase (s): 65536 is outside 0..65535"},
        {"decimals", [](TSensorRow& r) { r.Decimals = 256; }, "nr. of Decimals"},
        {"unknown prefix", [](TSensorRow& r) { r.Scalar = "x"; },
         "Scalar: \"x\" is not a unit prefix"},
        {"prefix the instrument had no letter for", [](TSensorRow& r) { r.Scalar = "?"; },
         "Scalar: \"?\""},
        {"blank prefix", [](TSensorRow& r) { r.Scalar = " "; }, ""},
        {"model too long", [](TSensorRow& r) { r.Model = "ABCDEFGHIJKLMN"; }, "Model"},
        {"unit too long", [](TSensorRow& r) { r.NormalUnit = "1234567890"; }, "Unit"},
        {"character outside the code page",
         [](TSensorRow& r) { r.IntegralUnit = QStringLiteral("\u03A9"); }, "cannot store"},
        {"euro sign fits", [](TSensorRow& r) { r.IntegralUnit = QStringLiteral("\u20AC"); }, ""},
        {"escape in a model", [](TSensorRow& r) { r.Model = QStringLiteral("CMP\x1b[2J"); },
         "Sensor \"CMP\\x1B[2J\", Model: \"CMP\\x1B[2J\" holds a control character"},
        {"carriage return in a unit", [](TSensorRow& r) { r.NormalUnit = QStringLiteral("W\r"); },
         "Sensor \"CMP10\", Unit: \"W\\x0D\" holds a control character"},
        {"DEL in an integral unit",
         [](TSensorRow& r) { r.IntegralUnit = QStringLiteral("Wh\x7f"); },
         "Integral: \"Wh\\x7F\" holds a control character"},
        {"min. sensitivity above the max.",
         [](TSensorRow& r) {
             // Each value is fine by itself; only the comparison of the two fails. The next case
             // shows that equal values are allowed.
             r.MinSens = 50;
             r.MaxSens = 14;
         },
         "Sensor \"CMP10\", Min. sens. (uV): 50 is above the Max. sens. (uV) of 14"},
        {"min. sensitivity equal to the max.",
         [](TSensorRow& r) {
             r.MinSens = 14;
             r.MaxSens = 14;
         },
         ""},
    };
    for (const Case& c : cases) {
        TSensorRow r = Row("CMP10");
        c.edit(r);
        // The edited row comes second, behind a good one, so a message that names "CMP10" proves
        // that the error points to the faulty row and not to the first.
        const QString error = ErrorOf([&] { DefinitionsFromSensorRows({Row("A"), r}); });
        // An empty message needs its own branch: contains("") is true for every string, so the
        // check below would pass whatever error came back.
        if (*c.message == 0)
            EXPECT_EQ(error, "") << c.what;
        else
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.message)))
                << c.what << ": " << error.toStdString();
    }
}

// Follows the prefix all the way to byte 44 of the definition, where the power is a signed byte:
// "p" is -12 and is stored as 256 - 12 = 0xF4.
TEST(SensorConversion, PrefixGivesItsPowerOfTen) {
    const struct {
        const char* prefix;
        uint8_t byte;
    } cases[] = {{"m", 0xFD}, {"M", 6}, {"", 0}, {" ", 0}, {"p", 0xF4}};
    for (const auto& c : cases) {
        TSensorRow r = Row("X");
        r.Scalar = QString::fromLatin1(c.prefix);
        EXPECT_EQ(Bytes(DefinitionFromSensorRow(r, "X"))[44], c.byte) << c.prefix;
    }
}

// These checks see one value without its row, so they are looser than those for the instrument: a
// sensitivity of 4294967295 passes here but stops a save to the instrument, and a minimum above
// the maximum cannot be noticed. Numbers arrive as text. One that overflows 64 bits, such as
// 9223372036854775808, is reported as no whole number and not as out of range.
TEST(SensorCells, EachFieldChecksItsRange) {
    const struct {
        TSensorField field;
        QVariant value;
        const char* reason;
    } cases[] = {
        {sfModel, "ABCDEFGHIJKLM", ""},
        {sfModel, "ABCDEFGHIJKLMN", "has 14 characters; at most 13 fit"},
        {sfMinSens, "4294967295", ""},
        {sfMinSens, "4294967296", "outside 0..4294967295"},
        {sfMinSens, "-1", "outside 0..4294967295"},
        {sfMinSens, "7.5", "is not a whole number"},
        {sfMinSens, "1e3", "is not a whole number"},
        {sfMaxSens, "", ""},
        {sfScalar, "M", ""},
        {sfScalar, "?", "is not a unit prefix"},
        {sfScalar, "q", "is not a unit prefix"},
        {sfNormalUnit, "123456789", ""},
        {sfNormalUnit, "1234567890", "at most 9 fit"},
        {sfTimebase, "65536", "outside 0..65535"},
        {sfDecimals, "256", "outside 0..255"},
        {sfDecimals, "255", ""},
        {sfNotNegative, "maybe", "is not true or false"},
        {sfFullScale, "-9223372036854775808", ""},
        {sfFullScale, "9223372036854775808", "is not a whole number"},
        {sfModel, QStringLiteral("AB\x1b[31m"), "\"AB\\x1B[31m\" holds a control character"},
        {sfNormalUnit, QStringLiteral("W\r"), "\"W\\x0D\" holds a control character"},
        {sfIntegralUnit, QStringLiteral("Wh\t"), "\"Wh\\x09\" holds a control character"},
        {sfModel, QStringLiteral("NEL\u0085"), "\"NEL\\x85\" holds a control character"},
        {sfModel, QStringLiteral("A\\B"), ""},
    };
    for (const auto& c : cases) {
        const auto error = ValidateSensorField(c.field, c.value);
        // The streamed text is evaluated only when the expectation fails, so error is dereferenced
        // here just in the case where it holds a value.
        if (*c.reason == 0)
            EXPECT_FALSE(error.has_value())
                << c.value.toString().toStdString() << ": " << error->toStdString();
        else
            EXPECT_TRUE(error && error->contains(QLatin1String(c.reason)))
                << c.value.toString().toStdString() << ": "
                << (error ? error->toStdString() : "accepted");
    }
}

// Runs one model through its whole life: closed, filled, edited, grown, shrunk and closed again.
// The steps build on each other, because each accepted rename re-sorts the rows and so changes
// what the row numbers in later calls refer to.
TEST(SensorTableModel, KeepsModelOrderAndRejectsBadEditsWithTheReason) {
    TSensorTableModel model;
    EXPECT_FALSE(model.IsOpen());
    model.Replace({Row("SR20"), Row("CMP10"), Row("LP02")});
    ASSERT_EQ(model.rowCount(), 3);
    auto modelAt = [&](int r) { return model.data(model.index(r, 0)).toString(); };
    EXPECT_EQ(QStringList({modelAt(0), modelAt(1), modelAt(2)}),
              QStringList({"CMP10", "LP02", "SR20"}));
    // The grid puts the time base in column 5 before the integral unit in column 6, so grid
    // columns cannot be taken from the order in which Row sets its members.
    EXPECT_EQ(model.headerData(5, Qt::Horizontal).toString(), "Int. timebase (s)");
    EXPECT_EQ(model.headerData(6, Qt::Horizontal).toString(), "Integral");

    // Model and receiver live in the same thread, so the signal is delivered directly and the list
    // is filled by the time setData returns. Each refused edit adds one reason, which is why the
    // checks below count on positions 0 and 1.
    QStringList rejected;
    QObject::connect(&model, &TSensorTableModel::editRejected,
                     [&](const QString& r) { rejected << r; });
    // Renaming moves the row to its place.
    EXPECT_TRUE(model.setData(model.index(0, 0), "ZZ"));
    EXPECT_EQ(QStringList({modelAt(0), modelAt(1), modelAt(2)}),
              QStringList({"LP02", "SR20", "ZZ"}));
    EXPECT_FALSE(model.setData(model.index(0, 0), "SR20"));
    EXPECT_EQ(rejected.value(0), "Model: \"SR20\" is already in the table.");
    EXPECT_FALSE(model.setData(model.index(0, 7), "300"));
    EXPECT_EQ(rejected.value(1), "nr. of Decimals: 300 is outside 0..255.");
    EXPECT_EQ(model.data(model.index(0, 7)).toString(), "2") << "a rejected edit leaves the cell";
    // The flag in column 8 is edited through its check state and not through text. Row sets it to
    // true, so clearing it is a visible change.
    EXPECT_TRUE(model.setData(model.index(0, 8), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(model.Rows()[0].NotNegative);

    // An empty model sorts before all others, which puts the new row at 0. While it is still
    // blank, a second call returns that same row and adds nothing, so the count goes from 3 to 4
    // only.
    EXPECT_EQ(model.InsertBlankRow(), 0);
    EXPECT_EQ(model.InsertBlankRow(), 0) << "one blank row at a time";
    EXPECT_EQ(model.rowCount(), 4);
    // Naming the blank row moves it between LP02 and SR20, hence the look at row 1.
    EXPECT_TRUE(model.setData(model.index(0, 0), "MS80"));
    EXPECT_EQ(modelAt(1), "MS80");
    EXPECT_TRUE(model.RemoveRowAt(1));
    EXPECT_EQ(model.rowCount(), 3);
    model.Close();
    EXPECT_FALSE(model.IsOpen());
    EXPECT_EQ(model.rowCount(), 0);
}

// The file holds more than the instrument accepts: a maximum of 4294967295, the smallest 64-bit
// full scale, a "?" prefix and an empty model all come back. The unit carries the characters XML
// has to escape plus one outside ASCII. The rows are deliberately unsorted, since the whole vector
// is compared and the file must keep the order it was given.
TEST(SensorFile, RoundTripsEveryField) {
    TSensorRow odd = Row("ABCDEFGHIJKLM", 0, 4294967295);
    odd.Scalar = "?"; // an instrument's prefix without a letter is kept as it is
    odd.NormalUnit = QStringLiteral("\u20AC<&\"'>");
    odd.NotNegative = false;
    odd.FullScale = INT64_MIN;
    const std::vector<TSensorRow> rows = {Row("CMP10"), odd, Row("")};
    const QByteArray text = SensorFileText(rows);
    EXPECT_TRUE(text.contains(
        "\n  <Fields>\n    <Field name=\"sensor_model\" type=\"text\" size=\"13\" />"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("<Index name=\"ModelIdx\" field=\"sensor_model\" />"));
    EXPECT_EQ(ParseSensorFile(text), rows);
}

TEST(SensorFile, RefusesForeignDamagedAndOutOfRangeFilesNamingLineAndField) {
    const QByteArray good = SensorFileText({Row("CMP10"), Row("SR20")});
    // Line 17 holds the first row, 18 the second.
    ASSERT_TRUE(good.split('\n').value(16).contains("sensor_model=\"CMP10\""))
        << good.toStdString();
    const struct {
        const char* what;
        QByteArray from, to;
        const char* message;
    } cases[] = {
        {"not XML", "</Rows>", "</Row>", "Line 19: not readable XML"},
        {"foreign root", "PyraloSensorTable", "Table",
         "Line 2: <Table> is not a PYRALO sensor table."},
        {"newer format", "version=\"1\">", "version=\"2\">", "Line 2: format version \"2\""},
        {"field renamed", "name=\"sensor_decimals\"", "name=\"decimals\"",
         "Line 11: field 8 should be \"sensor_decimals\""},
        {"field resized", "type=\"text\" size=\"13\"", "type=\"text\" size=\"12\"",
         "Line 4: field \"sensor_model\""},
        {"no index", "<Index name=\"ModelIdx\" field=\"sensor_model\" />", "",
         "no index on sensor_model"},
        {"value out of range",
         "sensor_decimals=\"2\" sensor_notnegative=\"true\" sensor_fullscale=\"-2\" />\n    <Row "
         "sensor_model=\"SR20\"",
         "sensor_decimals=\"256\" sensor_notnegative=\"true\" sensor_fullscale=\"-2\" />\n    <Row "
         "sensor_model=\"SR20\"",
         "Line 17: field sensor_decimals: 256 is outside 0..255."},
        {"unknown prefix", "sensor_scalar=\"m\"", "sensor_scalar=\"x\"",
         "Line 17: field sensor_scalar"},
        {"duplicate model", "sensor_model=\"SR20\"", "sensor_model=\"CMP10\"",
         "Line 18: field sensor_model: \"CMP10\" is in the table twice."},
        {"missing field", " sensor_timebase=\"3600\"", "",
         "Line 17: field sensor_timebase is missing."},
        {"escape in a model", "sensor_model=\"SR20\"", "sensor_model=\"SR&#27;[2J\"",
         "Line 18: field sensor_model: \"SR\\x1B[2J\" holds a control character; only printable "
         "characters fit."},
        {"carriage return in a unit", "sensor_normalunit=\"V\"", "sensor_normalunit=\"V&#13;\"",
         "Line 17: field sensor_normalunit: \"V\\x0D\" holds a control character"},
    };
    for (const auto& c : cases) {
        // If the writer's wording changes, the replacement would silently do nothing. Stopping
        // here names the case whose pattern no longer matches.
        ASSERT_TRUE(good.contains(c.from)) << c.what;
        const QByteArray text = QByteArray(good).replace(c.from, c.to);
        const QString error = ErrorOf([&] { ParseSensorFile(text); });
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.message)))
            << c.what << ": " << error.toStdString();
    }
}

// A save either puts the complete new table in place or leaves the file as it was. The second save
// goes over an existing file, so replacing is tested and not just creating.
TEST(SensorFile, SaveReplacesWholeOrLeavesTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("table.xml");
    SaveSensorFile(path, {Row("OLD")});
    SaveSensorFile(path, {Row("NEW"), Row("NEWER")});
    EXPECT_EQ(LoadSensorFile(path), (std::vector<TSensorRow>{Row("NEW"), Row("NEWER")}));
    // Hidden files are listed too, so that a leftover temporary whose name begins with a dot is
    // also caught.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"table.xml"})
        << "no temporary left";

    EXPECT_EQ(ErrorOf([&] {
                  SaveSensorFile(path, {Row("TWICE"), Row("TWICE")});
              }),
              "Sensor \"TWICE\" is in the table twice; give each row its own model before saving "
              "it to a file.");
    EXPECT_EQ(LoadSensorFile(path).size(), 2u) << "the old file stays";

    // The folder does not exist, and saving must report that and not create it. The wording of the
    // save error is left open; only its presence is checked.
    const QString missing = dir.filePath("no/such/folder/t.xml");
    EXPECT_FALSE(ErrorOf([&] { SaveSensorFile(missing, {Row("A")}); }).isEmpty());
    EXPECT_TRUE(ErrorOf([&] { LoadSensorFile(missing); }).contains("Cannot read"));
}

// 255 rows are accepted and 256 refused. The message gives the full number, 3500 in the second
// round, so the rows are counted to the end and the count is not cut off at the limit.
TEST(SensorFile, RefusesMoreRowsThanAnyInstrumentHoldsBeforeCheckingThem) {
    EXPECT_EQ(ParseSensorFile(SensorFileText(ManyRows(255))).size(), 255u);
    for (int count : {256, 3500}) {
        std::vector<TSensorRow> rows = ManyRows(count);
        rows.back().Decimals =
            999; // a faulty row does not decide the answer: the count comes first
        const QByteArray text = SensorFileText(rows);
        // The size limit has its own error. This makes sure that even 3500 rows stay below it, so
        // the refusal that follows can come from the count alone.
        ASSERT_LE(text.size(), MaxSensorFileSize) << count;
        EXPECT_EQ(
            ErrorOf([&] { ParseSensorFile(text); }),
            QStringLiteral("Line 16: the file holds %1 sensors; no PYRALO holds more than 255.")
                .arg(count));
    }
}

// The limit is 1024 * 1024 bytes and is itself allowed. Blanks after the root element are legal
// XML, so the padding changes the size but not the content, and the parser must still find the one
// row.
TEST(SensorFile, RefusesContentLargerThanASensorFileCanBe) {
    const QByteArray good = SensorFileText({Row("CMP10")});
    auto padded = [&](qsizetype size) { return good + QByteArray(size - good.size(), ' '); };
    EXPECT_EQ(ParseSensorFile(padded(1048576)), std::vector<TSensorRow>{Row("CMP10")});
    EXPECT_EQ(ErrorOf([&] { ParseSensorFile(padded(1048577)); }),
              "At 1048577 bytes the file is larger than a sensor file can be (1048576 bytes).");
}

// The kind of file has to be checked before reading: opening a pipe that has no writer blocks, and
// /dev/zero has no end. A directory is refused with the same words. The size of a regular file is
// checked with the limit that applies to parsed text.
TEST(SensorFile, LoadRefusesAtOnceWhatIsNoRegularFileOrTooLarge) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("nobody-writes.xml");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString big = dir.filePath("big.xml");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(1048577)); // sparse: one byte over the limit
    }
    const struct {
        QString path;
        QString message;
    } cases[] = {
        {"/dev/zero", "Cannot read \"/dev/zero\": it is not a regular file."},
        {fifo, "Cannot read \"" + fifo + "\": it is not a regular file."},
        {dir.path(), "Cannot read \"" + dir.path() + "\": it is not a regular file."},
        {big, "Cannot read \"" + big +
                  "\": at 1048577 bytes it is larger than a sensor file can be (1048576 bytes)."},
    };
    for (const auto& c : cases) {
        // A load that blocks or reads without end would hang the test: give up on it.
        auto error = std::async(std::launch::async,
                                [&] { return ErrorOf([&] { LoadSensorFile(c.path); }); });
        // A plain return would not help here: the destructor of a future from std::async waits for
        // its task, so a stuck load would hang the test after all. _Exit ends the process without
        // running destructors, and the failure is recorded first so that the path gets reported.
        if (error.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << c.path.toStdString() << ": the load did not return";
            std::_Exit(1);
        }
        EXPECT_EQ(error.get(), c.message);
    }
}

// What is saved must be loadable again, so control characters and too many rows are refused before
// the existing file is touched. The messages name the sensor and the field, with control
// characters written as \x and two hex digits, so they do not act on a terminal.
TEST(SensorFile, SaveRefusesWhatALoadWouldRefuse) {
    QTemporaryDir dir;
    const QString path = dir.filePath("table.xml");
    SaveSensorFile(path, {Row("OLD")});
    TSensorRow escaped = Row(QStringLiteral("CMP\x1b"));
    TSensorRow tab = Row("SR20");
    tab.IntegralUnit = QStringLiteral("W\th");
    const struct {
        const char* what;
        std::vector<TSensorRow> rows;
        QString message;
    } cases[] = {
        {"escape in a model",
         {Row("A"), escaped},
         "Sensor \"CMP\\x1B\", Model: \"CMP\\x1B\" holds a control character; only printable "
         "characters fit; "
         "correct it before saving the table to a file."},
        {"tab in a unit",
         {tab},
         "Sensor \"SR20\", Integral: \"W\\x09h\" holds a control character; only printable "
         "characters fit; "
         "correct it before saving the table to a file."},
        {"more rows than any instrument holds", ManyRows(256),
         "The table holds 256 sensors; no PYRALO holds more than 255."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf([&] { SaveSensorFile(path, c.rows); }), c.message) << c.what;
        // OLD is written once, before the loop, so a case that damaged the file would show here
        // and in the cases after it.
        EXPECT_EQ(LoadSensorFile(path), std::vector<TSensorRow>{Row("OLD")})
            << c.what << ": the old file stays";
    }
    // The same table with one row fewer is accepted, which shows that 255 is the exact limit for
    // saving as well.
    SaveSensorFile(path, ManyRows(255));
    EXPECT_EQ(LoadSensorFile(path).size(), 255u);
}

// Replace takes faulty rows as they are and marks them, where setData would reject an edit. The
// rows are already in model order, so the row numbers below match the order of the list.
TEST(SensorTableModel, MarksTheCellsTheInstrumentWouldRefuse) {
    TSensorRow minAboveMax = Row("A", 50, 14);
    TSensorRow escaped = Row(QStringLiteral("B\x1b"));
    TSensorRow tooSensitive = Row("D", 7, 99999999);
    TSensorTableModel model;
    model.Replace({minAboveMax, escaped, Row("C"), tooSensitive});
    // Grid columns: 1 and 2 are the sensitivities, 0 the model.
    const std::set<std::pair<int, int>> marked = {{0, 1}, {0, 2}, {1, 0}, {3, 2}};
    for (int r = 0; r < model.rowCount(); ++r)
        for (int c = 0; c < model.columnCount(); ++c)
            EXPECT_EQ(model.index(r, c).data(TSensorTableModel::SensorFaultRole).toBool(),
                      marked.count({r, c}) == 1)
                << r << "," << c;
    EXPECT_EQ(model.FaultyCellCount(), 4);
    EXPECT_EQ(model.index(1, 0).data().toString(), "B\\x1B") << "shown escaped";
    // The editor gets the raw text and not the escaped form. Otherwise opening and closing a cell
    // would write the backslash and digits into the model as ordinary characters.
    EXPECT_EQ(model.index(1, 0).data(Qt::EditRole).toString(), QStringLiteral("B\x1b"));
    EXPECT_EQ(model.index(0, 1).data(Qt::ToolTipRole).toString(),
              "The PYRALO would refuse this: 50 is above the Max. sens. (uV) of 14.");
}

// At the limit a new row is refused through the return value -1 and LastError, not by an
// exception, and the table stays unchanged.
TEST(SensorTableModel, AddsNoRowBeyondWhatAnyInstrumentHolds) {
    TSensorTableModel model;
    model.Replace(ManyRows(254));
    EXPECT_EQ(model.InsertBlankRow(), 0);
    // The blank row has to be named first. As long as it is blank, the next InsertBlankRow would
    // return it again, and the limit would not be reached. "A" sorts before the S models, so the
    // row stays at 0.
    EXPECT_TRUE(model.setData(model.index(0, 0), "A"));
    EXPECT_EQ(model.rowCount(), 255);
    EXPECT_EQ(model.InsertBlankRow(), -1);
    EXPECT_EQ(model.LastError(), "The table holds 255 sensors; no PYRALO holds more.");
    EXPECT_EQ(model.rowCount(), 255);
}
