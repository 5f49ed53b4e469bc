/*
 * Converts between UTF-8 and UTF-16, packs text into the one- or two-byte characters of .xls
 * strings, and folds case one UTF-16 unit at a time. Decoding UTF-8 is strict and throws EXlsError
 * on malformed input.
 */
#include "XlsText.h"

#include "XlsError.h"

namespace pyralo {

namespace {

// Being noreturn, it lets the compiler see that cp, extra and minimum are set whenever decoding
// goes on.
[[noreturn]] void throwBadUtf8() { throw EXlsError("The text is not valid UTF-8."); }

} // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any input: sequences of one to three bytes give one unit, and four bytes give
    // two.
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        char32_t cp;
        size_t extra;
        char32_t minimum;
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            cp = lead & 0x1F, extra = 1, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0F, extra = 2, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            cp = lead & 0x07, extra = 3, minimum = 0x10000;
        } else {
            // A continuation byte (0x80 to 0xBF) in lead position, or 0xF8 and above.
            throwBadUtf8();
        }
        if (i + extra >= utf8.size())
            throwBadUtf8();
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80)
                throwBadUtf8();
            // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes 0xC0 | 0x29 =
            // 0xE9. C0 80 would give 0, below its minimum of 0x80, and is refused as overlong.
            cp = (cp << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not characters.
        if (cp < minimum || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            throwBadUtf8();
        if (cp >= 0x10000) {
            // The 20 bits left are split into two halves of ten: U+1F600 leaves 0xF600, which
            // gives D83D and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += extra + 1;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            // Undoes the split: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step
            // of i skips the low half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// A single character above 0xFF makes the whole text wide, low byte first. "Añ" becomes 41 F1,
// while "Añ€" becomes 41 00 F1 00 AC 20. Empty text is not wide.
TXlsEncodedText EncodeXlsText(std::u16string_view text) {
    TXlsEncodedText encoded;
    bool fitsLatin1 = true;
    for (char16_t c : text)
        if (c > 0xFF) {
            fitsLatin1 = false;
            break;
        }
    encoded.wide = !fitsLatin1;
    encoded.bytes.reserve(text.size() * (encoded.wide ? 2 : 1));
    for (char16_t c : text) {
        encoded.bytes.push_back(static_cast<char>(c & 0xFF));
        if (encoded.wide)
            encoded.bytes.push_back(static_cast<char>(c >> 8));
    }
    return encoded;
}

// Maps one unit to one unit, so the length of a text stays the same. Units outside the ranges
// below, surrogates included, come back unchanged. 0xD7 is left out because it is the
// multiplication sign amid the capitals.
char16_t FoldCase(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return c + 0x20;
    // Latin Extended-A pairs upper/lower case as neighbours.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return c | 1;
    // Here the capitals are the odd ones, unlike above: 0x17D becomes 0x17E, whereas 0x10C becomes
    // 0x10D.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c & 1) ? c + 1 : c;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) // Greek
        return c + 0x20;
    if (c >= 0x410 && c <= 0x42F) // Cyrillic
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    return c;
}

} // namespace pyralo
