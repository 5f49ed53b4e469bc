/*
 * Checks UTF-8 text byte by byte, in one forward pass and without allocating. One check decides
 * whether the text is a single JSON object, the other counts its UTF-16 units. Both leave
 * multibyte characters to sequenceLength, so they agree on what valid UTF-8 is. The JSON scan
 * moves one cursor through the text, and the first refusal by a grammar step ends the whole check,
 * so nothing has to be rewound.
 */
#include "TextChecks.h"

#include <array>
#include <charconv>
#include <cstdint>

namespace pyralo {

namespace {

// Qt's parser refuses deeper documents; the server's would take them.
constexpr int MaxNesting = 1024;

enum TByteClass : std::uint8_t { Plain, Quote, Backslash, Control, Multibyte };

// Built at compile time, so a string scan needs one lookup per byte. The quote and the backslash
// are set after the loop because the loop has marked them Plain.
constexpr std::array<std::uint8_t, 256> byteClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c)
        classes[c] = c < 0x20 ? Control : c >= 0x80 ? Multibyte : Plain;
    classes['"'] = Quote;
    classes['\\'] = Backslash;
    return classes;
}();

bool continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The length of the UTF-8 sequence of two to four bytes at at (shortest form,
// no surrogate, nothing past U+10FFFF); 0 when there is none.
int sequenceLength(const unsigned char* at, const unsigned char* end) {
    // Reads the lead byte at once, so a caller must make sure that at is not end.
    const unsigned char lead = *at;
    const std::ptrdiff_t left = end - at;
    // Leads 0xC0 and 0xC1 could only spell values below 0x80 in a longer form, so the range starts
    // at 0xC2. C3 A9 (U+00E9) gives 2.
    if (lead >= 0xC2 && lead <= 0xDF)
        return left >= 2 && continuation(at[1]) ? 2 : 0;
    // After E0 a second byte below A0 would spell a value under U+0800, which fits in two bytes.
    // After ED one above 9F would be a surrogate: ED A0 80 would be U+D800.
    if (lead >= 0xE0 && lead <= 0xEF)
        return left >= 3 && continuation(at[1]) && continuation(at[2]) &&
                       !(lead == 0xE0 && at[1] < 0xA0) && !(lead == 0xED && at[1] > 0x9F)
                   ? 3
                   : 0;
    // After F0 a second byte below 90 would stay under U+10000, and after F4 one above 8F would
    // pass U+10FFFF.
    if (lead >= 0xF0 && lead <= 0xF4)
        return left >= 4 && continuation(at[1]) && continuation(at[2]) && continuation(at[3]) &&
                       !(lead == 0xF0 && at[1] < 0x90) && !(lead == 0xF4 && at[1] > 0x8F)
                   ? 4
                   : 0;
    return 0;
}

// A scan is used up by one call of Object, since the cursor is not set back. It points into the
// caller's text, which must outlive it.
class TJsonScan {
public:
    explicit TJsonScan(std::string_view text)
        : FAt(reinterpret_cast<const unsigned char*>(text.data())), FEnd(FAt + text.size()) {}

    // Nesting is kept in an array instead of by recursion, so deep input cannot exhaust the call
    // stack. inObject starts uninitialised: only entries below depth are read, and each is written
    // when its level opens. In {"a":[1,2]} depth goes 1, 2, then 1 and 0 as the two brackets close
    // after the 2.
    bool Object() {
        std::array<bool, MaxNesting> inObject; // per open level: an object, else an array
        int depth = 0;
        SkipSpace();
        if (!Take('{'))
            return false;
        inObject[depth++] = true;
        bool first = true;
        for (;;) {
            // At the start of a member or an element, or at an empty container's end.
            SkipSpace();
            // Only a container just opened may close here. After a comma first is false, so [1,]
            // goes on to Scalar, which refuses the bracket. A closed empty container counts as a
            // value and goes on to the loop below.
            if (first && Take(inObject[depth - 1] ? '}' : ']')) {
                --depth;
            } else {
                if (inObject[depth - 1]) {
                    if (!Take('"') || !StringRest())
                        return false;
                    SkipSpace();
                    if (!Take(':'))
                        return false;
                    SkipSpace();
                }
                // Scalar reads the byte at the cursor without checking for the end, so the end has
                // to be ruled out here.
                if (FAt == FEnd)
                    return false;
                if (*FAt == '{' || *FAt == '[') {
                    // The outermost object is level 1, so 1024 open levels pass and opening one
                    // more is refused before the array would overflow.
                    if (depth == MaxNesting)
                        return false;
                    inObject[depth++] = *FAt++ == '{';
                    first = true;
                    continue;
                }
                if (!Scalar())
                    return false;
            }
            // After a value: a comma, or the end of one or more containers.
            for (;;) {
                // The outermost object has closed: only white space may follow, so a second value
                // after it is refused.
                if (depth == 0) {
                    SkipSpace();
                    return FAt == FEnd;
                }
                SkipSpace();
                if (Take(',')) {
                    first = false;
                    break;
                }
                if (!Take(inObject[depth - 1] ? '}' : ']'))
                    return false;
                --depth;
            }
        }
    }

private:
    // Moves the cursor only on a match, so callers can try one character after another at the same
    // place.
    bool Take(char c) {
        if (FAt == FEnd || *FAt != static_cast<unsigned char>(c))
            return false;
        ++FAt;
        return true;
    }

    void SkipSpace() {
        while (FAt != FEnd && (*FAt == ' ' || *FAt == '\n' || *FAt == '\r' || *FAt == '\t'))
            ++FAt;
    }

    bool Scalar() {
        switch (*FAt) {
        case '"':
            ++FAt;
            return StringRest();
        case 't':
            return Word("true");
        case 'f':
            return Word("false");
        case 'n':
            return Word("null");
        default:
            return Number();
        }
    }

    // The length is compared first, so the view never reaches past the end. In "truest" the word
    // matches and the scan then fails at the "s", where a comma or a closing bracket is due.
    bool Word(std::string_view word) {
        if (static_cast<std::size_t>(FEnd - FAt) < word.size() ||
            std::string_view(reinterpret_cast<const char*>(FAt), word.size()) != word)
            return false;
        FAt += word.size();
        return true;
    }

    bool Digits() {
        const unsigned char* from = FAt;
        while (FAt != FEnd && *FAt >= '0' && *FAt <= '9')
            ++FAt;
        return FAt != from;
    }

    // Takes the longest number at the cursor and leaves what follows to the caller. For 01 it
    // takes the 0 and returns true, and Object then refuses the 1.
    bool Number() {
        const unsigned char* start = FAt;
        Take('-');
        if (Take('0')) {
            // no leading zeros
        } else if (!Digits()) {
            return false;
        }
        if (Take('.') && !Digits())
            return false;
        bool exponent = false;
        if (FAt != FEnd && (*FAt == 'e' || *FAt == 'E')) {
            ++FAt;
            if (!Take('+'))
                Take('-');
            if (!Digits())
                return false;
            exponent = true;
        }
        // Qt refuses a number a double cannot hold (beyond its range, or a
        // non-zero one that would read as zero). Without an exponent, 300
        // characters can be neither.
        if (!exponent && FAt - start <= 300)
            return true;
        // from_chars reports a value out of range both for 1e400 and for 1e-400. The pointer check
        // makes sure it read the same characters as the scan did.
        double value = 0;
        const auto read = std::from_chars(reinterpret_cast<const char*>(start),
                                          reinterpret_cast<const char*>(FAt), value);
        return read.ec == std::errc() && read.ptr == reinterpret_cast<const char*>(FAt);
    }

    // Gives 0 to 0xFFFF, or -1 when fewer than four bytes are left or one is not a hex digit. 00e9
    // builds up as 0, 0, 14, 233.
    int Hex4() {
        if (FEnd - FAt < 4)
            return -1;
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const unsigned char c = *FAt++;
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0)
                return -1;
            value = value * 16 + digit;
        }
        return value;
    }

    bool Escape() {
        if (FAt == FEnd)
            return false;
        // The byte after the backslash is consumed in every case, so the branches start behind it.
        switch (*FAt++) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            return true;
        case 'u': {
            const int unit = Hex4();
            // The server's jsonb has no U+0000 and takes a surrogate only in a pair.
            if (unit <= 0 || (unit >= 0xDC00 && unit <= 0xDFFF))
                return false;
            if (unit < 0xD800 || unit > 0xDBFF)
                return true;
            if (!Take('\\') || !Take('u'))
                return false;
            const int low = Hex4();
            // A failed Hex4 gives -1, which falls outside the range too.
            return low >= 0xDC00 && low <= 0xDFFF;
        }
        default:
            return false;
        }
    }

    bool Sequence() {
        const int length = sequenceLength(FAt, FEnd);
        FAt += length;
        return length > 0;
    }

    // After the opening quote, through the closing one.
    bool StringRest() {
        for (;;) {
            // Runs of ordinary characters are passed here without entering the switch, which is
            // then left with the bytes that need a decision.
            while (FAt != FEnd && byteClasses[*FAt] == Plain)
                ++FAt;
            if (FAt == FEnd)
                return false;
            switch (byteClasses[*FAt]) {
            case Quote:
                ++FAt;
                return true;
            case Backslash:
                ++FAt;
                if (!Escape())
                    return false;
                break;
            case Multibyte:
                if (!Sequence())
                    return false;
                break;
            default: // a raw control character
                return false;
            }
        }
    }

    // Must stay declared before FEnd: members are initialised in this order, and FEnd is computed
    // from FAt.
    const unsigned char* FAt;
    const unsigned char* FEnd;
};

} // namespace

bool IsJsonObjectText(std::string_view utf8) {
    return TJsonScan(utf8).Object();
}

// The empty text gives 0, so only a negative result means a refusal. One ASCII letter, U+00E9 and
// U+1F600 take 1 + 2 + 4 = 7 bytes and count 1 + 1 + 2 = 4 units.
std::ptrdiff_t Utf16Length(std::string_view utf8) {
    const auto* at = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = at + utf8.size();
    std::ptrdiff_t units = 0;
    while (at != end) {
        if (*at < 0x80) {
            if (*at == 0)
                return -1;
            ++at;
            ++units;
            continue;
        }
        const int length = sequenceLength(at, end);
        if (length == 0)
            return -1;
        at += length;
        units += length == 4 ? 2 : 1; // past U+FFFF: a surrogate pair
    }
    return units;
}

} // namespace pyralo
