// The texts the link commands and their record are made of, written without Qt,
// against Qt itself where Qt wrote them before (QJsonDocument's numbers and
// strings, the text fields' UTF-8, the clock argument's parsing) and against
// hand-made expectations for the reports.
#include "ConnectedFactsText.h"
#include "DateTimeText.h"
#include "JsonText.h"
#include "LinkReports.h"
#include "WallClock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace pyralo;
using namespace pyralo::cli;

namespace {

// Qt orders an object's keys itself and Compact leaves out whitespace, so the result can be
// compared byte for byte with what TJsonObjectText builds.
std::string qtJson(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

// The number goes into a one-key object because QJsonDocument takes an object or array at the top;
// both sides carry the same wrapping, so a mismatch comes from the number.
std::string plainNumberObject(double v) {
    return TJsonObjectText().Number("v", v).Text();
}

// f{} zeroes the field first, so a short text is followed by zero bytes: "PY-0012345" (10 bytes)
// in a field of 11 leaves one. A text of N bytes fills the field with no terminator, and a longer
// one is cut at N.
template <size_t N> TTextField<N> field(std::string_view bytes) {
    TTextField<N> f{};
    std::memcpy(f.data(), bytes.data(), std::min(bytes.size(), N));
    return f;
}

// The versions are given in tenths, as the instrument stores them: 12 stands for 1.2 and 255 for
// 25.5.
TFactorySettings factory(std::string_view serial, std::string_view name, uint8_t hw, uint8_t fw,
                         uint16_t oem = 1) {
    TFactorySettings f;
    f.RecordVersion = 1;
    f.OEMType = oem;
    f.HardwareVersion = hw;
    f.FirmwareVersion = fw;
    f.SerialNumber = field<11>(serial);
    f.DeviceName = field<17>(name);
    return f;
}

// The date is stored unchecked, so a test can pass an unset date (0, 0, 0) or an impossible one
// such as 2023-02-29.
TCalibrationSettings calibrated(uint16_t year, uint8_t month, uint8_t day) {
    TCalibrationSettings c;
    c.CalibrationDate = {year, month, day};
    return c;
}

} // namespace

// Doubles as QJsonDocument writes them: whole numbers up to 2^53 as integers
// (-0 too), others in Qt's shortest form, switching to an exponent where that
// is shorter; over a table of edges and a spread of magnitudes.
TEST(JsonText, NumbersAreWrittenAsQtWritesThem) {
    // From 2^53 = 9007199254740992 upwards neighbouring doubles lie 2 apart, so 9007199254740994
    // is the very next one and the two sit on either side of the integer limit. 5e-324 is the
    // smallest positive double, and 9.2233720368547758e18 is 2^63, the first value too big for a
    // signed 64-bit integer.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.1,
                                  1.2,
                                  25.5,
                                  10,
                                  100,
                                  1e15,
                                  9e15,
                                  9.1e15,
                                  1e16,
                                  1e17,
                                  1e21,
                                  0.001,
                                  0.0001,
                                  1e-5,
                                  1.5e-7,
                                  123.456,
                                  -86400,
                                  3600,
                                  -1e-300,
                                  5e-324,
                                  1e300,
                                  std::numeric_limits<double>::max(),
                                  9007199254740992.0,
                                  9007199254740994.0,
                                  -9007199254740996.0,
                                  12345678901234567.0,
                                  9.2233720368547758e18,
                                  0.5,
                                  1.0 / 3.0};
    // 0.0 to 25.5 in steps of a tenth, the values a version byte can stand for.
    for (int tenths = 0; tenths < 256; ++tenths)
        values.push_back(tenths / 10.0);
    // A fixed seed makes the random values the same on the next run, so a failure can be repeated.
    std::mt19937_64 random(2024);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int i = 0; i < 2000; ++i)
        values.push_back(mantissa(random) * std::pow(10.0, exponent(random)));
    // The integer division halves the exponent to -15..15, so the rounded results are whole
    // numbers up to about 1e16, on both sides of 2^53. Small negative products such as -0.03 round
    // to -0.
    for (int i = 0; i < 500; ++i)
        values.push_back(std::round(mantissa(random) * std::pow(10.0, exponent(random) / 2)));
    for (const double v : values)
        EXPECT_EQ(plainNumberObject(v), qtJson({{"v", v}})) << std::to_string(v);
    // JSON has no literal for NaN or infinity, and Qt writes null for them.
    EXPECT_EQ(plainNumberObject(NAN), qtJson({{"v", NAN}}));
    EXPECT_EQ(plainNumberObject(INFINITY), qtJson({{"v", INFINITY}}));
}

// Strings escape what Qt escapes (quote, backslash, C0 controls, with the short
// forms Qt uses) and pass everything else through as UTF-8; keys come sorted.
TEST(JsonText, StringsAndKeysAreWrittenAsQtWritesThem) {
    std::string every;
    // Starts at 1, leaving out NUL, and stops at 0x7f because a lone byte from 0x80 up is not
    // valid UTF-8 and QString would replace it.
    for (int c = 1; c < 0x80; ++c)
        every += static_cast<char>(c);
    const std::vector<std::string> texts = {"",
                                            every,
                                            "\"quoted\" \\ back",
                                            "caf\xc3\xa9 \xe2\x82\xac",
                                            "\xc2\x81\xc2\x9f\x7f",
                                            "tab\tnew\nline\r\x08\x0c"};
    for (const std::string& text : texts) {
        // The keys are handed over unsorted. Upper case comes before lower case in code order, so
        // both texts must read B, a, b.
        const QJsonObject o{{"b", QString::fromStdString(text)}, {"a", 1}, {"B", true}};
        EXPECT_EQ(TJsonObjectText().String("b", text).Integer("a", 1).Raw("B", "true").Text(),
                  qtJson(o));
    }
}

// A text field in UTF-8 is the program's QString of it, for every byte.
TEST(InstrumentText, TextFieldsDecodeAsTheQtFunctionDecodes) {
    // Byte 0 is left out because it ends a field; the checks after the loop cover it. The 'z'
    // behind the tested byte shows that decoding carries on past it.
    for (int b = 1; b < 256; ++b) {
        const auto f = field<3>(std::string{'A', static_cast<char>(b), 'z'});
        EXPECT_EQ(TextFieldUtf8(f), textField(f).toStdString()) << b;
    }
    // The length 6 is passed because std::string would otherwise stop at the zero. The field then
    // really holds ZZZ behind the zero, and those bytes must not appear in the text.
    EXPECT_EQ(TextFieldUtf8(field<6>(std::string("PY\0ZZZ", 6))), "PY");
    // Four characters in a field of four: with no zero to stop at, the decoder must stop at the
    // field's end.
    EXPECT_EQ(TextFieldUtf8(field<4>("FULL")), "FULL");
}

// The clock argument: exactly the times the Qt parser takes, as the same values.
TEST(InstrumentText, ClockDigitsAreReadAsTheQtParserReadsThem) {
    // The list does not say which texts are valid; the Qt parser decides. 2024 and 2000 have a 29
    // February, while 2023 and 2100 do not, 2100 being divisible by 100 but not by 400.
    for (const char* text : {"2030-01-02T03:04:05", "1900-01-01T00:00:00", "9999-12-31T23:59:59",
                             "2024-02-29T12:00:00", "2023-02-29T12:00:00", "2100-02-29T00:00:00",
                             "2000-02-29T00:00:00", "2030-13-01T00:00:00", "2030-00-01T00:00:00",
                             "2030-04-31T00:00:00", "2030-01-00T00:00:00", "2030-01-02T24:00:00",
                             "2030-01-02T23:60:00", "2030-01-02T23:59:60", "0000-01-01T00:00:00",
                             "0001-01-01T00:00:00"}) {
        const std::optional<TDateTime> plain = DateTimeFromDigits(text);
        const std::optional<TDateTime> qt = DateTimeFromText(QString::fromLatin1(text));
        EXPECT_EQ(plain.has_value(), qt.has_value()) << text;
        // Values are compared where both parsers gave one, since dereferencing an empty optional
        // is undefined.
        if (plain && qt) {
            EXPECT_EQ(*plain, *qt) << text;
        }
    }
    // Anything but digits in their places is not a time here (the Qt program
    // answers such a line with its usage message).
    for (const char* text : {"2030-1-02T03:04:05", "2030-01-02 03:04:05", "+030-01-02T03:04:05",
                             "2030-01-02T03:04:05Z", "２０３０-01-02T03:04:05", ""})
        EXPECT_FALSE(DateTimeFromDigits(text)) << text;
    // Reading and writing again must give back the same text.
    EXPECT_EQ(IsoDateTimeTextPlain(*DateTimeFromDigits("2030-01-02T03:04:05")),
              "2030-01-02T03:04:05");
    // A TDateTime counts days from 1899-12-30, so 0 is that date. 1e9 days lies more than two
    // million years later, past a four-digit year, and gives an empty text.
    EXPECT_EQ(DateTimeTextPlain(0, false), "1899-12-30");
    EXPECT_EQ(IsoDateTimeTextPlain(1e9), "");
}

// The backslash is doubled so that an escape made here can be told from the same characters in the
// input. U+0081 is two bytes in UTF-8 but becomes one \x81, while U+00A0, just past the C1
// controls, passes unchanged.
TEST(LinkReports, TerminalTextEscapesWhatCouldSteerTheTerminal) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"PY-0012345", "PY-0012345"},
        {"K\x1b[31m", "K\\x1b[31m"},
        {"a\\b", "a\\\\b"},
        {"tab\there", "tab\\x09here"},
        {"del\x7f", "del\\x7f"},
        {"c1\xc2\x81\xc2\x9f", "c1\\x81\\x9f"},
        {"\xc2\xa0nbsp caf\xc3\xa9 \xe2\x82\xac", "\xc2\xa0nbsp caf\xc3\xa9 \xe2\x82\xac"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TerminalTextUtf8(c.in), c.out) << c.in;
}

TEST(LinkReports, IdentityAndClockAsTheCommandsPrintThem) {
    const TFactorySettings f = factory("PY-0012345", "PYRALO", 10, 12);
    // The text report shows a version with one decimal, so 10 reads 1.0; in the JSON below it is a
    // number and reads 1.
    EXPECT_EQ(IdentityReport(f, calibrated(2023, 9, 18), false), "Serial number:    PY-0012345\n"
                                                                 "Device name:      PYRALO\n"
                                                                 "Hardware version: 1.0\n"
                                                                 "Firmware version: 1.2\n"
                                                                 "Calibration date: 2023-09-18\n");
    EXPECT_EQ(IdentityReport(f, calibrated(2023, 9, 18), true),
              R"({"CalibrationDate":"2023-09-18","DeviceName":"PYRALO","FirmwareVersion":1.2,)"
              R"("HardwareVersion":1,"SerialNumber":"PY-0012345"})"
              "\n");
    // An unset calibration date is the date-time value 0; versions to 25.5.
    const TFactorySettings odd = factory("PY\x10\"", "K\x1b\x81\\", 0, 255);
    // The byte 0x81 is first decoded to U+0081 and then escaped for the terminal as \x81. The
    // quote needs no escape here.
    EXPECT_EQ(IdentityReport(odd, calibrated(0, 0, 0), false), "Serial number:    PY\\x10\"\n"
                                                               "Device name:      K\\x1b\\x81\\\\\n"
                                                               "Hardware version: 0.0\n"
                                                               "Firmware version: 25.5\n"
                                                               "Calibration date: 1899-12-30\n");
    EXPECT_EQ(
        IdentityReport(odd, calibrated(0, 0, 0), true),
        "{\"CalibrationDate\":\"1899-12-30\",\"DeviceName\":\"K\\u001b\xc2\x81\\\\\","
        "\"FirmwareVersion\":25.5,\"HardwareVersion\":0,\"SerialNumber\":\"PY\\u0010\\\"\"}\n");
    const TDateTime t = *DateTimeFromDigits("2030-01-02T03:04:05");
    EXPECT_EQ(ClockReport(t, false), "2030-01-02T03:04:05\n");
    EXPECT_EQ(ClockReport(t, true), "{\"Clock\":\"2030-01-02T03:04:05\"}\n");
    // A time that cannot be written keeps its key with an empty string, so the line is still valid
    // JSON.
    EXPECT_EQ(ClockReport(1e9, true), "{\"Clock\":\"\"}\n");
}

// The "connected" payload: hand-made expectations, the date left out where the
// instrument holds none, and the drift in whole seconds (-0 written as 0).
TEST(ConnectedFactsText, PayloadHoldsTheFactoryFieldsDateAndDrift) {
    const TFactorySettings f = factory("PY-1", "N\xe9", 9, 13, 65535);
    // Versions are strings here ("1.3"), unlike the numbers in the JSON of IdentityReport. 65535
    // is the largest OEM type the 16-bit field holds.
    EXPECT_EQ(
        ConnectedPayloadText(f, calibrated(2024, 2, 29)),
        "{\"CalibrationDate\":\"2024-02-29\",\"DeviceName\":\"N\xc3\xa9\",\"FirmwareVersion\":"
        "\"1.3\",\"HardwareVersion\":\"0.9\",\"OEMType\":65535,\"SerialNumber\":\"PY-1\"}");
    // 2023 has no 29 February, so the date's key is dropped and not written empty.
    EXPECT_EQ(
        ConnectedPayloadText(f, calibrated(2023, 2, 29)),
        "{\"DeviceName\":\"N\xc3\xa9\",\"FirmwareVersion\":\"1.3\",\"HardwareVersion\":\"0.9\","
        "\"OEMType\":65535,\"SerialNumber\":\"PY-1\"}");
    // The PC clock is 03:04:05.4. Ninety seconds less is 03:02:35.4, written 03:02:35 with a drift
    // of -90. 0.3 s less is 03:04:05.1, still second 05, and its drift of -0.3 rounds to -0, which
    // must read 0. Without the extra 0.4 s the last time would fall back into second 04.
    const TDateTime pc = *DateTimeFromDigits("2030-01-02T03:04:05") + 0.4 / 86400;
    const TClockSync sync{pc - 90.0 / 86400, pc, pc - 0.3 / 86400};
    EXPECT_EQ(ConnectedPayloadText(f, calibrated(2024, 2, 29), sync),
              "{\"CalibrationDate\":\"2024-02-29\",\"ClockAfter\":\"2030-01-02T03:04:05\","
              "\"ClockBefore\":\"2030-01-02T03:02:35\",\"DeviceName\":\"N\xc3\xa9\","
              "\"DriftAfter_s\":0,\"DriftBefore_s\":-90,\"FirmwareVersion\":\"1.3\","
              "\"HardwareVersion\":\"0.9\",\"OEMType\":65535,\"PcClock\":\"2030-01-02T03:04:05\","
              "\"SerialNumber\":\"PY-1\"}");
}
