// Spelling values in SpreadsheetML: cell references, numbers and escaped texts.
#pragma once

#include <string>
#include <string_view>

namespace pyralo {

// "A", "B", ..., "Z", "AA", ... for columns counted from 0.
std::string XlsxColumnName(int col);
// "B9" for row 8, column 1 (both from 0).
std::string XlsxCellName(int row, int col);

// The shortest decimal that reads back as exactly Value, never in the user's locale.
// At most XlsxNumberMaxChars characters. Value must be finite.
constexpr size_t XlsxNumberMaxChars = 32;
char* WriteXlsxNumber(char* out, double value);

// Appends Utf8 as XML character data (or attribute value): markup characters as
// entities, control characters that XML cannot hold as SpreadsheetML's "_xHHHH_",
// and a literal "_xHHHH_" in the text protected so it reads back unchanged.
void AppendXlsxText(std::string& out, std::string_view utf8);

// Whether a text needs xml:space="preserve" to keep its leading or trailing blanks.
bool NeedsSpacePreserved(std::string_view utf8);

} // namespace pyralo
