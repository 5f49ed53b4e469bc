/*
 * Checks worksheet names and derives acceptable ones from arbitrary text. Names are converted to
 * UTF-16, in which lengths are counted, and compared after FoldCase has been applied to each unit.
 * ValidateSheetName rejects a bad name with an EXlsError, while MakeValidSheetName repairs it by
 * replacing characters, trimming apostrophes, shortening, and numbering until the name is free.
 */
#include "SheetName.h"

#include "XlsError.h"
#include "XlsText.h"

#include <algorithm>

namespace pyralo {

namespace {

constexpr std::u16string_view FORBIDDEN = u":\\/?*[]";

std::u16string folded(std::u16string s) {
    std::transform(s.begin(), s.end(), s.begin(), FoldCase);
    return s;
}

bool nameTaken(const std::u16string& candidate, const std::vector<std::string>& existingNames) {
    const std::u16string key = folded(candidate);
    return std::any_of(existingNames.begin(), existingNames.end(), [&](const std::string& name) {
        return folded(Utf8ToUtf16(name)) == key;
    });
}

// Cuts to at most maxUnits UTF-16 units without splitting a surrogate pair.
std::u16string cut(std::u16string s, size_t maxUnits) {
    if (s.size() <= maxUnits)
        return s;
    size_t n = maxUnits;
    // A high surrogate as the last unit kept would lose its partner, so it is dropped too and the
    // result is one unit shorter.
    if (n > 0 && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF)
        --n;
    s.resize(n);
    return s;
}

} // namespace

bool SameSheetName(std::string_view a, std::string_view b) {
    return folded(Utf8ToUtf16(a)) == folded(Utf8ToUtf16(b));
}

void ValidateSheetName(std::string_view name, const std::vector<std::string>& existingNames) {
    const std::u16string text = Utf8ToUtf16(name);
    const std::string quoted = "\"" + std::string(name) + "\"";
    if (text.empty())
        throw EXlsError("A worksheet name cannot be empty.");
    // Counts UTF-16 units, so a character outside the basic plane counts as two.
    if (text.size() > XLS_MAX_SHEET_NAME_LENGTH)
        throw EXlsError("The worksheet name " + quoted + " is longer than 31 characters.");
    if (text.find_first_of(FORBIDDEN) != std::u16string::npos)
        throw EXlsError("The worksheet name " + quoted +
                        " contains one of the characters : \\ / ? * [ ].");
    if (text.front() == u'\'' || text.back() == u'\'')
        throw EXlsError("The worksheet name " + quoted +
                        " cannot begin or end with an apostrophe.");
    if (nameTaken(text, existingNames))
        throw EXlsError("The workbook already has a worksheet named " + quoted + ".");
}

std::string MakeValidSheetName(std::string_view wanted,
                               const std::vector<std::string>& existingNames) {
    std::u16string base = Utf8ToUtf16(wanted);
    // For example, "a:b/c?" becomes "a.b-c_".
    for (char16_t& c : base) {
        if (c == u':')
            c = u'.';
        else if (c == u'/' || c == u'\\')
            c = u'-';
        else if (FORBIDDEN.find(c) != std::u16string_view::npos)
            c = u'_';
    }
    const auto notApostrophe = [](char16_t c) { return c != u'\''; };
    base.erase(base.begin(), std::find_if(base.begin(), base.end(), notApostrophe));
    // base() turns the reverse iterator into the position just after the last character to keep. A
    // name made only of apostrophes is already empty here and becomes "Sheet" below.
    base.erase(std::find_if(base.rbegin(), base.rend(), notApostrophe).base(), base.end());
    if (base.empty())
        base = u"Sheet";

    // The base starts with something other than an apostrophe, so trimming the end again cannot
    // empty the candidate.
    std::u16string candidate = cut(base, XLS_MAX_SHEET_NAME_LENGTH);
    // The cut may leave an apostrophe at the end.
    candidate.erase(std::find_if(candidate.rbegin(), candidate.rend(), notApostrophe).base(),
                    candidate.end());
    // Each try starts again from base, so suffixes do not pile up. The base is cut to leave room:
    // " (2)" takes 4 units and leaves 27 of the 31. The closing bracket also means no apostrophe
    // can end the name.
    for (int number = 2; nameTaken(candidate, existingNames); ++number) {
        const std::string suffix8 = " (" + std::to_string(number) + ")";
        const std::u16string suffix(suffix8.begin(), suffix8.end());
        candidate = cut(base, XLS_MAX_SHEET_NAME_LENGTH - suffix.size()) + suffix;
    }
    return Utf16ToUtf8(candidate);
}

} // namespace pyralo
