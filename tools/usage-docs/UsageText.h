// The client's usage text (the one --help prints) read back as a table, so the
// manual page and the shell completion are made from the same text and cannot
// say something else. The layout it reads:
//   usage: PROGRAM ...          the synopsis; further forms indented by seven
//   options:                    a header: no indent, ends with ':'
//     --json      Print ...     an entry: indent two, its synopsis, then two or
//                               more blanks and the start of its description;
//                               a deeper line below column 31 continues the
//                               synopsis, one at column 31 or beyond the description
//   Exit status: ...            after the entries: notes, a paragraph ending
//                               with a line that ends in '.'
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pyralo::usage {

inline constexpr size_t DescriptionColumn = 31;

struct TUsageEntry {
    std::vector<std::string> Synopsis; // one item per line
    std::string Description;           // the lines joined by single blanks
};

struct TUsageSection {
    std::string Title; // without the ':'
    std::vector<TUsageEntry> Entries;
};

struct TUsageText {
    std::vector<std::string> Synopsis; // each form, without "usage: "
    std::vector<TUsageSection> Sections;
    std::vector<std::string> Notes; // paragraphs
};

class EUsageLayout : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws EUsageLayout naming the line (counted from 1) that fits no form.
TUsageText ParseUsageText(std::string_view text);

// The words of a synopsis line, split at blanks.
std::vector<std::string> SynopsisWords(const std::string& line);

} // namespace pyralo::usage
