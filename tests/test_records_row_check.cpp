// The check a push makes of every row it sends, on the UTF-8 bytes as stored:
// a payload must be one JSON object that both readers of it take (Qt's parser,
// for the station's own history, and the lab server's jsonb: where they part,
// neither is sent), every field text the server can store, the id and times in
// their stored forms. The verdicts are worked out by hand from RFC 8259 and
// what each reader was seen to refuse; Qt's parser reads every text taken here.
#include "RecordEvent.h"
#include "TextChecks.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <gtest/gtest.h>

#include <string>

using namespace pyralo;

namespace {

// The object itself counts as the first level, so nested(1024) is one object around 1023 arrays
// and nested(2) is {"a":[]}. The depth must be at least 2: with 1 there is no value after the
// colon and the text is no longer JSON, and with 0 the count wraps round as a std::size_t.
std::string nested(int depth) {
    // An object holding depth - 1 arrays, one in the other.
    return "{\"a\":" + std::string(std::size_t(depth - 1), '[') +
           std::string(std::size_t(depth - 1), ']') + "}";
}

} // namespace

// Each text gets its verdict from IsJsonObjectText, and those expected to be taken are then read
// by Qt's parser as well. The refused ones are not shown to Qt, because it takes some of them,
// such as a raw tab in a string; their refusal is for the server's sake.
TEST(RowCheck, APayloadIsOneJsonObjectBothReadersTake) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        // A std::string, not a const char*, so that a text can hold a NUL: the raw NUL case has
        // nine bytes through its s suffix, where a C string would end after six and test an
        // unclosed text instead.
        std::string text;
        bool taken;
    } cases[] = {
        {"empty object", "{}", true},
        {"space around, all four kinds", " \t\r\n{ \"a\" : [ 1 , 2 ] }\n", true},
        {"every kind of value",
         R"({"s":"x","n":-0.5e+3,"i":10,"z":0,"t":true,"f":false,"u":null,"o":{},"a":[]})", true},
        {"every escape", R"({"a":"\" \\ \/ \b \f \n \r \t \u00e9 \uD83D\uDE00"})", true},
        {"UTF-8 of two, three and four bytes", "{\"a\":\"\xC3\xA9 \xE2\x82\xAC \xF4\x8F\xBF\xBF\"}",
         true},
        {"a key twice (both keep the last)", R"({"a":1,"a":2})", true},
        {"nesting of 1024", nested(1024), true},
        {"nesting of 1025 (Qt refuses)", nested(1025), false},
        {"largest double", R"({"a":1.7976931348623157e308})", true},
        {"past the largest double (Qt refuses)", R"({"a":1.8e308})", false},
        {"smallest double", R"({"a":5e-324})", true},
        {"non-zero that reads as zero (Qt refuses)", R"({"a":1e-400})", false},
        {"zero with any exponent", R"({"a":0e999999})", true},
        {"400 digits without exponent (Qt refuses)", "{\"a\":" + std::string(400, '9') + "}",
         false},
        {"300 digits", "{\"a\":" + std::string(300, '9') + "}", true},
        {"an array", "[1]", false},
        {"a string", R"("x")", false},
        {"nothing", "", false},
        {"only space", "  ", false},
        {"byte order mark (the server refuses)", "\xEF\xBB\xBF{}", false},
        {"garbage after it", "{}x", false},
        {"two objects", "{} {}", false},
        {"unclosed", R"({"a":1)", false},
        {"unclosed array", R"({"a":[1})", false},
        {"closed wrongly", R"({"a":[1}])", false},
        {"comma at the end", R"({"a":1,})", false},
        {"comma at an array's end", R"({"a":[1,]})", false},
        {"no value", R"({"a":})", false},
        {"no colon", R"({"a" 1})", false},
        {"key not a string", R"({a:1})", false},
        {"single quotes", R"({'a':1})", false},
        {"form feed as space", "{\"a\"\f:1}", false},
        {"raw tab in a string (Qt takes it, the server not)", "{\"a\":\"\t\"}", false},
        {"raw control character", "{\"a\":\"\x01\"}", false},
        {"raw NUL", "{\"a\":\"\0\"}"s, false},
        {"unknown escape (Qt takes it)", R"({"a":"\x15"})", false},
        {"escape cut short", R"({"a":"\u12"})", false},
        {"escaped U+0000 (the server's jsonb refuses)", R"({"a":"\u0000"})", false},
        {"lone high surrogate (Qt takes it)", R"({"a":"\ud800"})", false},
        {"lone low surrogate", R"({"a":"\udc00"})", false},
        {"high surrogate before a letter", R"({"a":"\ud83d\u0041"})", false},
        {"invalid UTF-8", "{\"a\":\"\xC3\x28\"}", false},
        {"overlong UTF-8", "{\"a\":\"\xC0\xAF\"}", false},
        {"UTF-8 of a surrogate", "{\"a\":\"\xED\xA0\x80\"}", false},
        {"past U+10FFFF", "{\"a\":\"\xF4\x90\x80\x80\"}", false},
        {"UTF-8 cut off", "{\"a\":\"\xE2\x82", false},
        {"leading zero", R"({"a":01})", false},
        {"point without digits after (Qt takes it)", R"({"a":1.})", false},
        {"point without digits before (Qt takes it)", R"({"a":.5})", false},
        {"plus sign", R"({"a":+1})", false},
        {"exponent without digits", R"({"a":1e})", false},
        {"minus alone", R"({"a":-})", false},
        {"NaN", R"({"a":NaN})", false},
        {"word cut short", R"({"a":tru})", false},
        {"word in capitals", R"({"a":True})", false},
    };
    // A wrong verdict does not stop the loop, so one run shows every case that fails, each under
    // its name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsJsonObjectText(c.text), c.taken);
        if (c.taken) {
            QJsonParseError error;
            // The size is passed along with the data, so Qt reads exactly the bytes the check saw.
            const QJsonDocument read = QJsonDocument::fromJson(
                QByteArray(c.text.data(), qsizetype(c.text.size())), &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
            // Parsing without an error is not enough, since fromJson takes an array at the top
            // level too.
            EXPECT_TRUE(read.isObject());
        }
    }
}

// A character up to U+FFFF counts one unit and one past it two, whatever its bytes:
// "J\xC3\xBCrgen" has seven bytes and six units. Text that cannot be stored gives -1, which stays
// apart from the 0 of an empty text.
TEST(RowCheck, UTF16LengthCountsAsAQStringDoesAndRefusesWhatIsNotText) {
    const struct {
        const char* text;
        // Signed, to hold the -1 of a refused text.
        std::ptrdiff_t length;
    } cases[] = {
        {"", 0},
        {"bench 3", 7},
        {"J\xC3\xBCrgen", 6},            // ü: two bytes, one unit
        {"\xE6\xB8\xAC\xE8\xA9\xA6", 2}, // two of three bytes each
        {"\xF0\x9F\x98\x80", 2},         // past U+FFFF: a surrogate pair
        {"a\xFF", -1},                   // not UTF-8
        {"\xC1\xBF", -1},                // overlong
        {"\xED\xBF\xBF", -1},            // a surrogate
        {"\xF0\x9F\x98", -1},            // cut off
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Utf16Length(c.text), c.length);
    }
    // This case stands outside the table because a const char* there would end at the NUL and
    // count as "a", length 1. The explicit 3 keeps the NUL and the b in view.
    EXPECT_EQ(Utf16Length(std::string_view("a\0b", 3)), -1)
        << "NUL: the server stores no such text";
}

// The checks DecodeEventRow makes, on the bytes, and what only the bytes can
// show; each row differs from a good one in one field.
TEST(RowCheck, ARowAsStoredIsRefusedNamingTheField) {
    // The values go in by position, so their order must follow the fields of TEventRowText. The
    // empty one is the instrument clock, which a row may go without.
    const TEventRowText good{"0f8fad5b-d9cb-469f-a165-70867728950e",
                             "bench",
                             "jan",
                             "2026-01-01T00:00:00.000Z",
                             "",
                             "PY-1",
                             "unit",
                             "download",
                             "{}"};
    // The good row must pass first; otherwise a refusal below could come from a field the case did
    // not change.
    EXPECT_NO_THROW(CheckEventRowText(good));
    const std::string ascii(4096, 'x'); // 4096 units: the longest field taken
    // Twice the bytes of the ascii text but the same units, so it is taken: the limit counts
    // UTF-16 units, not bytes.
    std::string eAcute;
    for (int i = 0; i < 4096; ++i)
        eAcute += "\xC3\xA9"; // 8192 bytes, 4096 units
    // 2049 characters of two units each make 4098, the first count past 4096 that pairs alone can
    // reach. A limit counted in characters would let it through.
    std::string emoji;
    for (int i = 0; i < 2049; ++i)
        emoji += "\xF0\x9F\x98\x80"; // 4098 units
    // Copies the good row and lets change edit the copy, so the cases do not affect one another.
    // The lambdas take the row by reference; by value their edit would be lost.
    const auto with = [&](auto change) {
        TEventRowText row = good;
        change(row);
        return row;
    };
    // Some cases rule out a check that is too simple: the time without Z is as long as a good one,
    // 24 characters, and 2025-02-29 has the right form but 2025 is no leap year. The serial gives
    // its length, 5, so that the text after its NUL is kept.
    const struct {
        const char* name;
        TEventRowText row;
        // A piece of the message that names the field, not the whole message.
        const char* refusal; // nullptr: taken
    } cases[] = {
        {"id in capitals", with([](auto& r) { r.Id = "0F8FAD5B-D9CB-469F-A165-70867728950E"; }),
         nullptr},
        {"id in braces", with([](auto& r) { r.Id = "{0f8fad5b-d9cb-469f-a165-70867728950e}"; }),
         "id"},
        {"id with more after it",
         with([](auto& r) { r.Id = "0f8fad5b-d9cb-469f-a165-70867728950ex"; }), "id"},
        {"id without dashes", with([](auto& r) { r.Id = "0f8fad5bd9cb469fa16570867728950e"; }),
         "id"},
        {"nil id", with([](auto& r) { r.Id = "00000000-0000-0000-0000-000000000000"; }), "id"},
        {"no id", with([](auto& r) { r.Id = ""; }), "id"},
        {"station not UTF-8", with([](auto& r) { r.Station = "bench\xFF"; }), "station"},
        {"serial with NUL", with([](auto& r) { r.Serial = std::string_view("PY\0 1", 5); }),
         "serial"},
        {"user empty", with([](auto& r) { r.User = ""; }), nullptr},
        {"no station", with([](auto& r) { r.Station = ""; }), "station"},
        {"4096 units of one byte", with([&](auto& r) { r.DeviceName = ascii; }), nullptr},
        {"4096 units of two bytes", with([&](auto& r) { r.DeviceName = eAcute; }), nullptr},
        {"4098 units in pairs", with([&](auto& r) { r.DeviceName = emoji; }), "device name"},
        {"time with a zone", with([](auto& r) { r.PcTime = "2026-01-01T00:00:00.000+02:00"; }),
         "time"},
        {"time without Z", with([](auto& r) { r.PcTime = "2026-01-01T00:00:00.0000"; }), "time"},
        {"time without milliseconds", with([](auto& r) { r.PcTime = "2026-01-01T00:00:00Z"; }),
         "time"},
        {"no such day", with([](auto& r) { r.PcTime = "2025-02-29T00:00:00.000Z"; }), "time"},
        {"year 0", with([](auto& r) { r.PcTime = "0000-01-01T00:00:00.000Z"; }), "time"},
        {"clock read", with([](auto& r) { r.InstrumentClock = "2026-03-29T02:30:00"; }), nullptr},
        {"clock with milliseconds",
         with([](auto& r) { r.InstrumentClock = "2026-03-29T02:30:00.000"; }), "instrument clock"},
        {"clock at hour 24", with([](auto& r) { r.InstrumentClock = "2026-03-29T24:00:00"; }),
         "instrument clock"},
        {"kind unknown", with([](auto& r) { r.Kind = "reboot"; }), "kind"},
        {"kind in capitals", with([](auto& r) { r.Kind = "Download"; }), "kind"},
        {"kind of two words", with([](auto& r) { r.Kind = "sensor table saved"; }), nullptr},
        {"payload an array", with([](auto& r) { r.Payload = "[1]"; }), "payload"},
        {"payload with an escaped NUL", with([](auto& r) { r.Payload = R"({"a":"\u0000"})"; }),
         "payload"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only ERecordsError counts as a refusal; an exception of another type leaves the loop and
        // fails the test.
        try {
            CheckEventRowText(c.row);
            // Reached only when nothing was thrown, so a case that names a refusal fails here.
            EXPECT_EQ(c.refusal, nullptr) << "taken";
        } catch (const ERecordsError& e) {
            // Has to come before the search below: a null refusal would become an empty string
            // there, which every message contains, and a good row refused by mistake would pass.
            ASSERT_NE(c.refusal, nullptr) << e.what();
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.refusal))) << e.what();
        }
    }
}
