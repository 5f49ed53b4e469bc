// The meter's texts without a socket: display commands, reply conversion, the
// meters file and meter addresses.
#include "AgilentMeters.h"
#include "ScpiText.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace pyralo;

TEST(DisplayLine, QuotedBySciRules) {
    const struct {
        const char* text;
        const char* command;
    } cases[] = {
        {"", "DISP:WIND2:TEXT:CLEAR"},
        {"REFERENCE", "DISP:WIND2:TEXT \"REFERENCE\""},
        {"say \"hi\"", "DISP:WIND2:TEXT \"say \"\"hi\"\"\""},
        {"\"", "DISP:WIND2:TEXT \"\"\"\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DisplayLineCommand(QString::fromUtf8(c.text)), QString::fromUtf8(c.command)) << c.text;
}

TEST(DisplayLine, LineBreakIsRefused) {
    for (const char* text : {"A\nB", "A\r", "\r\nMEAS:VOLT:DC?"})
        EXPECT_THROW(DisplayLineCommand(QString::fromUtf8(text)), EAgilentConnectionException) << text;
}

TEST(MeterReply, NumbersWithPointWhateverTheLocale) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const struct {
        const char* reply;
        double millis;
    } cases[] = {
        {"1.23456789E-03", 1.23456789},
        {"+1.20000000E+00", 1200.0},
        {"-0.5", -500.0},
        {" 2 \r", 2000.0},
        {"1e3", 1.0e6},
        {"9.8E+37", 9.8e40},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ParseMeterReply(QString::fromUtf8(c.reply)), c.millis, std::abs(c.millis) * 1e-12) << c.reply;
    QLocale::setDefault(QLocale::c());
}

TEST(MeterReply, NoReadingIsAnError) {
    for (const char* reply : {"", "1,5", "1.234,5", "garbage", "#?@!", "inf", "nan", "1.2.3", "1.2V",
                              "+9.90000000E+37", "-9.9E37", "9.91E+37"})
        EXPECT_THROW(ParseMeterReply(QString::fromUtf8(reply)), EAgilentConnectionException) << reply;
}

TEST(MeterList, Split) {
    const struct {
        const char* value;
        QStringList items;
    } cases[] = {
        {"", {}},
        {"A", {"A"}},
        {"A,B,C", {"A", "B", "C"}},
        {"A B", {"A", "B"}},
        {"A, B ,C", {"A", "B", "C"}},
        {"\"My Meter\",B", {"My Meter", "B"}},
        {"\"x,y\"", {"x,y"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitMeterList(QString::fromUtf8(c.value)), c.items) << c.value;
}

class MeterFile : public ::testing::Test {
protected:
    QTemporaryDir FDir;
    void Write(const QByteArray& text) {
        QFile f(QDir(FDir.path()).filePath("Agilent.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
};

TEST_F(MeterFile, MissingFileIsReportedWithItsPath) {
    const TAgilentList list = ReadAgilentList(FDir.path());
    EXPECT_FALSE(list.FileFound);
    EXPECT_TRUE(list.Meters.isEmpty());
    EXPECT_EQ(list.Problem(), QDir(FDir.path()).filePath("Agilent.ini") + " not found.");
}

TEST_F(MeterFile, EmptyOrMissingMetersKeyGivesNoMetersAndNoMessage) {
    for (const QByteArray& text : {QByteArray("[AGILENT]\nmeters=\n"), QByteArray("[other]\nx=1\n")}) {
        Write(text);
        const TAgilentList list = ReadAgilentList(FDir.path());
        EXPECT_TRUE(list.FileFound);
        EXPECT_TRUE(list.Meters.isEmpty());
        EXPECT_TRUE(list.Problem().isEmpty());
    }
}

TEST_F(MeterFile, MetersInListOrderWithSectionsAndPorts) {
    Write("[agilent]\nMETERS=MY3,MY1,MY2\n"
          "[MY1]\ndnsname=meter1.lab\ncalcertificate=CAL-1\n"
          "[my3]\nDNSNAME=127.0.0.1\ncalcertificate=CAL-3\nport=40123\n");
    const TAgilentList list = ReadAgilentList(FDir.path());
    ASSERT_EQ(list.Meters.size(), 3);
    EXPECT_EQ(list.Meters[0].SerialNumber, "MY3");
    EXPECT_EQ(list.Meters[0].Hostname, "127.0.0.1");
    EXPECT_EQ(list.Meters[0].Port, 40123);
    EXPECT_EQ(list.Meters[1].Hostname, "meter1.lab");
    EXPECT_EQ(list.Meters[1].CalibrationDocument, "CAL-1");
    EXPECT_EQ(list.Meters[1].Port, 5024);
    // No section: listed, with empty texts.
    EXPECT_EQ(list.Meters[2].SerialNumber, "MY2");
    EXPECT_TRUE(list.Meters[2].Hostname.isEmpty());
    EXPECT_TRUE(list.Meters[2].CalibrationDocument.isEmpty());
    EXPECT_EQ(AgilentSelectorLine(list.Meters[1]), "meter1.lab (MY1)");
}

TEST(MeterAddress, HostAndPort) {
    const struct {
        const char* text;
        const char* host;
        int port;
    } cases[] = {
        {"meter.lab", "meter.lab", 5024},
        {"127.0.0.1:40000", "127.0.0.1", 40000},
        {"[::1]:6000", "::1", 6000},
        {"[::1]", "::1", 5024},
    };
    for (const auto& c : cases) {
        const TAgilent m = ParseMeterAddress(QString::fromUtf8(c.text));
        EXPECT_EQ(m.Hostname, QString::fromUtf8(c.host)) << c.text;
        EXPECT_EQ(m.Port, c.port) << c.text;
    }
    for (const char* bad : {"", ":5024", "host:0", "host:70000", "host:x", "[::1"})
        EXPECT_THROW(ParseMeterAddress(QString::fromUtf8(bad)), std::invalid_argument) << bad;
}
