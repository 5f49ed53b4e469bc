/*
 * Turns zero-based cell positions, doubles and UTF-8 texts into the spellings a worksheet's XML
 * uses. The number and text writers put their result straight into the caller's buffer, so
 * streaming many cells needs no temporary strings here. No function keeps state between calls.
 */
#include "XlsxText.h"

#include <cctype>
#include <charconv>

namespace pyralo {

std::string XlsxColumnName(int col) {
    std::string name;
    // Base 26 without a zero digit, hence n - 1 in both places: col 27 starts with n = 28 and
    // gives 'B', then n = 1 gives 'A', so "AB".
    for (int n = col + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), char('A' + (n - 1) % 26));
    return name;
}

std::string XlsxCellName(int row, int col) {
    return XlsxColumnName(col) + std::to_string(row + 1);
}

char* WriteXlsxNumber(char* out, double value) {
    return std::to_chars(out, out + XlsxNumberMaxChars, value).ptr;
}

namespace {

bool isEscapeSequenceAt(std::string_view s, size_t i) {
    // The length test must come first: it keeps s[i + 6] in range.
    if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_')
        return false;
    for (size_t k = i + 2; k < i + 6; ++k)
        if (!std::isxdigit(static_cast<unsigned char>(s[k])))
            return false;
    return true;
}

} // namespace

void AppendXlsxText(std::string& out, std::string_view s) {
    static const char hex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        switch (c) {
        case '&': out += "&amp;"; continue;
        case '<': out += "&lt;"; continue;
        case '>': out += "&gt;"; continue;
        case '"': out += "&quot;"; continue;
        case '\t': case '\n': out.push_back(char(c)); continue; // CR would read back as LF
        default: break;
        }
        // A CR, for example, becomes "_x000D_".
        if (c < 0x20) {
            out += "_x00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
            out.push_back('_');
        } else if (c == '_' && isEscapeSequenceAt(s, i)) {
            out += "_x005F_"; // the underscore itself, escaped
        } else {
            out.push_back(char(c));
        }
    }
}

bool NeedsSpacePreserved(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    return !s.empty() && (blank(s.front()) || blank(s.back()));
}

} // namespace pyralo
