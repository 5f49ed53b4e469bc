// The meter's texts without a socket: display commands, reply conversion, the
// reply among the lines of the text port, the meters file and meter addresses.
#include "AgilentMeters.h"
#include "MeterReplyReader.h"
#include "ScpiText.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace pyralo;

TEST(DisplayLine, QuotedBySciRules) {
    // A quote inside the text is doubled and the whole is put in quotes, so a text of one quote
    // becomes four in a row: the outer two and the doubled one.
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
    // Either line break character is enough to refuse the text, wherever it stands. The last text
    // would otherwise put a query on a line of its own.
    for (const char* text : {"A\nB", "A\r", "\r\nMEAS:VOLT:DC?"})
        EXPECT_THROW(DisplayLineCommand(QString::fromUtf8(text)), EAgilentConnectionException) << text;
}

TEST(MeterReply, NumbersWithPointWhateverTheLocale) {
    // German writes a decimal comma. A conversion that followed the default locale would misread
    // these replies, so this setting exposes it.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The reply is in the base unit and the result in thousandths: 1.23456789E-03 gives
    // 1.23456789. Blanks and a carriage return around the number are tolerated. 9.8E+37 is still a
    // reading, just below the values refused as overload in the next test.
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
    // The tolerance is relative, because the expected values run from about 1 to 9.8e40 and no
    // fixed one would suit both ends.
    for (const auto& c : cases)
        EXPECT_NEAR(ParseMeterReply(QString::fromUtf8(c.reply)), c.millis, std::abs(c.millis) * 1e-12) << c.reply;
    // The default locale belongs to the whole process, so it is set back to C for the tests that
    // run after this one.
    QLocale::setDefault(QLocale::c());
}

TEST(MeterReply, NoReadingIsAnError) {
    // Covers texts that are no number, numbers with something left over as in 1.2V, and overload
    // values of either sign. A general number parser may accept inf and nan, but here they are no
    // readings.
    for (const char* reply : {"", "1,5", "1.234,5", "garbage", "#?@!", "inf", "nan", "1.2.3", "1.2V",
                              "+9.90000000E+37", "-9.9E37", "9.91E+37"})
        EXPECT_THROW(ParseMeterReply(QString::fromUtf8(reply)), EAgilentConnectionException) << reply;
}

TEST(MeterList, Split) {
    // Commas and blanks both separate, and a comma with blanks around it counts as one separator,
    // so \"A, B ,C\" yields three items and no empty ones. Quotes keep a comma or blank inside an
    // item and are themselves removed.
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
    // Each test gets its own fixture object and with it a new empty folder, which is deleted when
    // the object goes.
    QTemporaryDir FDir;
    // Opening for writing truncates, so a second call replaces the file. It is closed when f goes
    // out of scope, which puts the text on disk before the caller reads the list.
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
    // The expected path is built with QDir just as Write does it, so the message must name the
    // full path, not merely the file.
    EXPECT_EQ(list.Problem(), QDir(FDir.path()).filePath("Agilent.ini") + " not found.");
}

TEST_F(MeterFile, EmptyOrMissingMetersKeyGivesNoMetersAndNoMessage) {
    // Two ways to have no meters: the key is there but empty, or its whole section is absent.
    // Unlike a missing file, neither is reported as a problem.
    for (const QByteArray& text : {QByteArray("[AGILENT]\nmeters=\n"), QByteArray("[other]\nx=1\n")}) {
        Write(text);
        const TAgilentList list = ReadAgilentList(FDir.path());
        EXPECT_TRUE(list.FileFound);
        EXPECT_TRUE(list.Meters.isEmpty());
        EXPECT_TRUE(list.Problem().isEmpty());
    }
}

TEST_F(MeterFile, MetersInListOrderWithSectionsAndPorts) {
    // Sections and keys are found whatever their case: METERS in [agilent], and [my3] for the
    // entry MY3. The list order differs from the order of the sections, and MY2 has none at all,
    // so both rules show in the result.
    Write("[agilent]\nMETERS=MY3,MY1,MY2\n"
          "[MY1]\ndnsname=meter1.lab\ncalcertificate=CAL-1\n"
          "[my3]\nDNSNAME=127.0.0.1\ncalcertificate=CAL-3\nport=40123\n");
    const TAgilentList list = ReadAgilentList(FDir.path());
    // ASSERT, because the lines below index the list up to 2.
    ASSERT_EQ(list.Meters.size(), 3);
    // The serial number is spelled as in the list, not as in the section header [my3].
    EXPECT_EQ(list.Meters[0].SerialNumber, "MY3");
    EXPECT_EQ(list.Meters[0].Hostname, "127.0.0.1");
    EXPECT_EQ(list.Meters[0].Port, 40123);
    EXPECT_EQ(list.Meters[1].Hostname, "meter1.lab");
    EXPECT_EQ(list.Meters[1].CalibrationDocument, "CAL-1");
    // The section of MY1 has no port key, so the default of 5024 applies.
    EXPECT_EQ(list.Meters[1].Port, 5024);
    // No section: listed, with empty texts.
    EXPECT_EQ(list.Meters[2].SerialNumber, "MY2");
    EXPECT_TRUE(list.Meters[2].Hostname.isEmpty());
    EXPECT_TRUE(list.Meters[2].CalibrationDocument.isEmpty());
    EXPECT_EQ(AgilentSelectorLine(list.Meters[1]), "meter1.lab (MY1)");
}

TEST(MeterAddress, HostAndPort) {
    // Without a port the default 5024 is used. An IPv6 address needs brackets because its own
    // colons would be taken for the port separator; the brackets are not part of the resulting
    // host name.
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
    // The host must not be empty, the port must be a number from 1 to 65535, and an opening
    // bracket must be closed. These errors are std::invalid_argument, not the link's own
    // exception.
    for (const char* bad : {"", ":5024", "host:0", "host:70000", "host:x", "[::1"})
        EXPECT_THROW(ParseMeterAddress(QString::fromUtf8(bad)), std::invalid_argument) << bad;
}

namespace {

// Feeds stream to a reader waiting for "MEAS:VOLT:DC?" (after the connect's
// display command) in pieces of the given size; the first result that is not
// Waiting, else Waiting.
TMeterReplyReader::TResult ReplyIn(const QByteArray& stream, qsizetype piece) {
    TMeterReplyReader reader;
    // Sent tells the reader which lines it may see echoed, so they are not taken for a reply.
    // Begin then names the one echo after which the reply is expected.
    reader.Sent(QStringLiteral("DISP:WIND2:TEXT \"REFERENCE\""));
    reader.Sent(QStringLiteral("MEAS:VOLT:DC?"));
    reader.Begin(QStringLiteral("MEAS:VOLT:DC?"));
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        // The last piece is cut to what is left, because sliced must not reach past the end. A
        // piece larger than the stream feeds it all at once.
        const auto r =
            reader.Feed(QByteArrayView(stream).sliced(at, std::min(piece, stream.size() - at)));
        if (r.Kind != TMeterReplyReader::TResult::Waiting) {
            // A final result must also end the waiting state, or later input could produce a
            // second result for the same query.
            EXPECT_FALSE(reader.Waiting());
            return r;
        }
    }
    return {};
}

} // namespace

TEST(MeterReply, TheLineAfterTheQuerysEchoIsTheReply) {
    using R = TMeterReplyReader::TResult;
    // Values are in thousandths, so +1.50000000E+00 is 1500. Input before the echo is skipped line
    // by line, but an overlong line is refused there too, whether or not its end ever comes.
    const struct {
        const char* name;
        QByteArray stream;
        R::TKind kind;
        double value;
        const char* message;
    } cases[] = {
        {"echo and reply", "MEAS:VOLT:DC?\r\n+1.50000000E+00\r\n", R::Answered, 1500.0, ""},
        {"greeting on connect",
         "Welcome to the reference meter\r\nDISP:WIND2:TEXT "
         "\"REFERENCE\"\r\nMEAS:VOLT:DC?\r\n-2.5E-03\r\n",
         R::Answered, -2.5, ""},
        {"prompt before the echo", "34461A> MEAS:VOLT:DC?\r\n+1.0E-01\r\n", R::Answered, 100.0, ""},
        {"a late reply before the echo is not this one's",
         "+9.0E+00\r\nMEAS:VOLT:DC?\r\n+2.0E+00\r\n", R::Answered, 2000.0, ""},
        {"blank lines and repeated echoes after it",
         "MEAS:VOLT:DC?\r\n\r\n\nMEAS:VOLT:DC?\r\nDISP:WIND2:TEXT \"REFERENCE\"\r\n+7E-03\r\n",
         R::Answered, 7.0, ""},
        {"line end without carriage return", "MEAS:VOLT:DC?\n+1.25\n", R::Answered, 1250.0, ""},
        {"a greeting that is no number", "MEAS:VOLT:DC?\r\nWelcome to the reference meter\r\n",
         R::Refused, 0, "The meter's reply is not a number: \"Welcome to the reference meter\""},
        {"overload", "MEAS:VOLT:DC?\r\n+9.90000000E+37\r\n", R::Refused, 0,
         "The meter reports an overload."},
        {"no echo yet", "Welcome\r\n+1.0\r\n", R::Waiting, 0, ""},
        {"reply line not ended", "MEAS:VOLT:DC?\r\n+1.0", R::Waiting, 0, ""},
        {"endless line", "MEAS:VOLT:DC?\r\n" + QByteArray(5000, '1'), R::Refused, 0,
         "The meter's reply is not a number: too long."},
        {"endless greeting", QByteArray(5000, 'W'), R::Refused, 0,
         "The meter's reply is not a number: too long."},
        {"long line with its end", QByteArray(5000, 'W') + "\r\nMEAS:VOLT:DC?\r\n+1\r\n",
         R::Refused, 0, "The meter's reply is not a number: too long."},
    };
    for (const auto& c : cases) {
        // The result must not depend on how TCP cuts the stream: single bytes, pieces of seven
        // that split echoes and numbers in the middle, and everything in one go.
        for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(1 << 20)}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            const R r = ReplyIn(c.stream, piece);
            EXPECT_EQ(r.Kind, c.kind);
            // A value has meaning for an answer alone, while Kind and Message are compared in each
            // case.
            if (c.kind == R::Answered) {
                EXPECT_NEAR(r.Value, c.value, 1e-9);
            }
            EXPECT_EQ(r.Message, QString::fromUtf8(c.message));
        }
    }
}

// A meter that sends blank lines (or its echo) without end never answers; the
// reader keeps waiting for its deadline, and a reply after the flood still counts.
TEST(MeterReply, AFloodOfBlankLinesOrEchoesIsNoReply) {
    for (const QByteArray& unit : {QByteArray("\r\n"), QByteArray("MEAS:VOLT:DC?\r\n")}) {
        TMeterReplyReader reader;
        reader.Sent(QStringLiteral("MEAS:VOLT:DC?"));
        reader.Begin(QStringLiteral("MEAS:VOLT:DC?"));
        ASSERT_EQ(reader.Feed("MEAS:VOLT:DC?\r\n").Kind, TMeterReplyReader::TResult::Waiting);
        // About 1 MiB at a time: 524288 blank lines, or 69905 echoes of 15 bytes. Four rounds far
        // exceed the 5000 bytes refused as one line above, so the length limit has to apply to a
        // line and not to the total input.
        const QByteArray flood = unit.repeated((1 << 20) / unit.size());
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(reader.Feed(flood).Kind, TMeterReplyReader::TResult::Waiting);
        EXPECT_TRUE(reader.Waiting());
        // The first echo was taken before the flood and still holds, so this line counts as the
        // reply.
        const auto r = reader.Feed("+3.0E-03\r\n");
        EXPECT_EQ(r.Kind, TMeterReplyReader::TResult::Answered);
        EXPECT_NEAR(r.Value, 3.0, 1e-9);
    }
}

// Input while nothing is asked, or after a cancelled query, answers nothing later.
TEST(MeterReply, OnlyInputAfterTheQueryCounts) {
    TMeterReplyReader reader;
    // Feed returns Waiting here although nothing has been asked, so that result alone does not
    // mean a query is open. Echo and number are dropped, not kept for the query that follows.
    EXPECT_EQ(reader.Feed("MEAS:VOLT:DC?\r\n+1.0\r\n").Kind, TMeterReplyReader::TResult::Waiting);
    reader.Sent(QStringLiteral("MEAS:VOLT:DC?"));
    reader.Begin(QStringLiteral("MEAS:VOLT:DC?"));
    // Ends in the middle of the number, which leaves an unfinished line in the reader at the
    // moment of the cancel.
    EXPECT_EQ(reader.Feed("MEAS:VOLT:DC?\r\n+1.").Kind, TMeterReplyReader::TResult::Waiting);
    reader.Cancel();
    EXPECT_FALSE(reader.Waiting());
    reader.Begin(QStringLiteral("MEAS:VOLT:DC?"));
    // The half line of the cancelled query is gone.
    const auto r = reader.Feed("5\r\nMEAS:VOLT:DC?\r\n+2.0\r\n");
    EXPECT_EQ(r.Kind, TMeterReplyReader::TResult::Answered);
    // Had the old half line been kept, the 5 would have completed it to +1.5. On its own it is a
    // line before the new echo and is skipped, so the answer is 2000.
    EXPECT_NEAR(r.Value, 2000.0, 1e-9);
}
