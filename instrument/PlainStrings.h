// Two questions about text that code built without Qt asks before it takes a
// path or a name the way Qt would: is it UTF-8 (what Qt reads arguments,
// variables and file names as), and is it a path Qt would leave as it is.
#pragma once

#include <string_view>

namespace pyralo {

// Well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool IsUtf8(std::string_view text);
// Absolute, without empty, "." or ".." parts and without a separator at the end,
// so that QFileInfo::absoluteFilePath() and QDir::cleanPath() give it back unchanged.
bool IsCleanAbsolutePath(std::string_view path);

} // namespace pyralo
