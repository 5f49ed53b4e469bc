// Checks of the text a push sends as stored, made on its UTF-8 bytes without
// building anything: a push checks every row of a week's records, and decoding
// each (Qt's JSON parser, text converted to UTF-16 and back) cost it more than
// the server's work.
#pragma once

#include <cstddef>
#include <string_view>

namespace pyralo {

// Whether a text is one JSON object. Stricter than RFC 8259 where either reader
// of a payload would refuse it: Qt's parser (the station's own history: numbers
// beyond a double, nesting past 1024) or the lab server's jsonb (no U+0000, no
// lone surrogate, no raw control character, no byte order mark, no "1." or
// ".5"). Whatever passes here, both read.
bool IsJsonObjectText(std::string_view utf8);

// The length of a UTF-8 text in UTF-16 units (as a QString counts it); -1 when
// it is not UTF-8 (shortest forms, no surrogates) or holds U+0000, which the
// server cannot store in a text.
std::ptrdiff_t Utf16Length(std::string_view utf8);

} // namespace pyralo
