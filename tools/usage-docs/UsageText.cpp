/*
 * Reads a help text line by line into synopsis forms, sections of entries and closing notes, and
 * throws EUsageLayout at the first line that does not fit. The indent decides what a line is,
 * together with what has been collected so far: forms come first, then sections, then notes, with
 * no way back. Lines are views into the caller's text, but everything kept is copied into strings,
 * so the result does not depend on that text afterwards.
 */
#include "UsageText.h"

namespace pyralo::usage {

namespace {

constexpr std::string_view UsagePrefix = "usage: ";
// Seven blanks, as wide as the prefix above, so that further forms line up under the first.
constexpr std::string_view FormIndent = "       ";

[[noreturn]] void fail(size_t lineNumber, const std::string& what) {
    throw EUsageLayout("usage text, line " + std::to_string(lineNumber) + ": " + what);
}

size_t indentOf(std::string_view line) {
    const size_t first = line.find_first_not_of(' ');
    return first == std::string_view::npos ? line.size() : first;
}

// Wrapped lines are joined with one blank; an empty piece adds nothing, not even the blank.
void appendWords(std::string& to, std::string_view words) {
    if (words.empty())
        return;
    if (!to.empty())
        to += ' ';
    to += words;
}

// "SYNOPSIS  description": the synopsis ends at the first run of two blanks.
void splitEntryLine(std::string_view line, size_t indent, std::string_view& synopsis,
                    std::string_view& description) {
    // The search starts after the indent, whose own blanks would match otherwise. In "  --json
    // Print JSON" with indent 2 the gap is at 8, which gives "--json" and "Print JSON".
    const size_t gap = line.find("  ", indent);
    if (gap == std::string_view::npos) {
        synopsis = line.substr(indent);
        description = {};
        return;
    }
    synopsis = line.substr(indent, gap - indent);
    description = line.substr(gap);
    description.remove_prefix(indentOf(description));
}

} // namespace

std::vector<std::string> SynopsisWords(const std::string& line) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        const size_t start = line.find_first_not_of(' ', at);
        if (start == std::string::npos)
            break;
        const size_t end = line.find(' ', start);
        words.push_back(
            line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        at = end == std::string::npos ? line.size() : end;
    }
    return words;
}

TUsageText ParseUsageText(std::string_view text) {
    TUsageText usage;
    std::string paragraph;
    size_t lineNumber = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // On a last line without a line break end is npos: substr then takes the rest and the next
        // step empties the text, which ends the loop.
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        if (line.find_first_of("\t\r") != std::string_view::npos)
            fail(lineNumber, "a tab or carriage return; the layout is made of blanks");
        // This also rules out lines made only of blanks, so below a blank line is an empty one and
        // line.back() can be relied on.
        if (!line.empty() && line.back() == ' ')
            fail(lineNumber, "blanks at the end");

        if (lineNumber == 1) {
            if (!line.starts_with(UsagePrefix) || line.size() == UsagePrefix.size())
                fail(lineNumber, "the first line is not \"usage: PROGRAM ...\"");
            usage.Synopsis.emplace_back(line.substr(UsagePrefix.size()));
            continue;
        }
        // Only before the first header does this indent mean another form; later it continues an
        // entry.
        if (usage.Sections.empty() && line.starts_with(FormIndent) &&
            indentOf(line) == FormIndent.size()) {
            usage.Synopsis.emplace_back(line.substr(FormIndent.size()));
            continue;
        }
        if (line.empty()) {
            if (!paragraph.empty())
                usage.Notes.push_back(std::move(paragraph));
            // A moved-from string has no specified content, so it is cleared before it collects
            // the next note.
            paragraph.clear();
            continue;
        }
        const size_t indent = indentOf(line);
        if (indent == 0) {
            // A header while no notes have begun, else a line of the notes.
            if (line.back() == ':' && usage.Notes.empty() && paragraph.empty()) {
                usage.Sections.push_back({std::string(line.substr(0, line.size() - 1)), {}});
                continue;
            }
            if (usage.Sections.empty())
                fail(lineNumber, "text before the first header");
            appendWords(paragraph, line);
            // A full stop at the end of a line closes the note, so the next line starts a new one
            // even without a blank line between them.
            if (line.back() == '.') {
                usage.Notes.push_back(std::move(paragraph));
                paragraph.clear();
            }
            continue;
        }
        if (!paragraph.empty() || !usage.Notes.empty())
            fail(lineNumber, "an indented line among the notes");
        if (usage.Sections.empty())
            fail(lineNumber, "an entry before the first header");
        TUsageSection& section = usage.Sections.back();
        std::string_view synopsis, description;
        // Exactly two blanks start an entry; any other indent belongs to the entry before it.
        if (indent == 2) {
            splitEntryLine(line, 2, synopsis, description);
            section.Entries.push_back({{std::string(synopsis)}, {}});
            appendWords(section.Entries.back().Description, description);
            continue;
        }
        if (section.Entries.empty())
            fail(lineNumber, "a continuation line without an entry");
        TUsageEntry& entry = section.Entries.back();
        // From this column on a line can only be description. Below it the line continues the
        // synopsis, which is allowed only while the entry has no description yet.
        if (indent >= DescriptionColumn) {
            appendWords(entry.Description, line.substr(indent));
            continue;
        }
        if (!entry.Description.empty())
            fail(lineNumber,
                 "the synopsis goes on after its description began (indent it to column " +
                     std::to_string(DescriptionColumn) + ")");
        splitEntryLine(line, indent, synopsis, description);
        entry.Synopsis.emplace_back(synopsis);
        appendWords(entry.Description, description);
    }
    if (!paragraph.empty())
        usage.Notes.push_back(std::move(paragraph));
    if (usage.Sections.empty())
        fail(lineNumber, "no header and no entries");
    return usage;
}

} // namespace pyralo::usage
