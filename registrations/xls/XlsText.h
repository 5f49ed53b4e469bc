// Text conversions for BIFF8: the API takes UTF-8, the file stores Latin-1 ("compressed")
// when every character fits and UTF-16LE otherwise.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pyralo {

// Longest text a cell or shared string may hold, in UTF-16 code units.
constexpr size_t XLS_MAX_TEXT_LENGTH = 32767;

struct TXlsEncodedText {
    std::string bytes; // Latin-1 bytes, or UTF-16LE when wide
    bool wide = false;
    size_t charCount() const { return wide ? bytes.size() / 2 : bytes.size(); }
};

// Throws EXlsError for malformed UTF-8.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

TXlsEncodedText EncodeXlsText(std::u16string_view text);
inline TXlsEncodedText EncodeXlsText(std::string_view utf8) { return EncodeXlsText(Utf8ToUtf16(utf8)); }

// Simple case folding for the scripts sheet names realistically use (Latin, Greek,
// Cyrillic); other characters compare as they are.
char16_t FoldCase(char16_t c);

} // namespace pyralo
