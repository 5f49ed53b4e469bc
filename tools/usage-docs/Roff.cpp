/*
 * Turns plain text into roff input by escaping backslashes and minus signs and, for a synopsis,
 * setting each word in a font. Words are escaped before their font codes are added, or the codes'
 * own backslashes would be escaped as well. Both public functions finish with the zero-width \& in
 * front of a leading dot or apostrophe.
 */
#include "Roff.h"

#include <cctype>

namespace pyralo::usage {

namespace {

std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

bool isWordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ||
           c == '/' || c == ',' || c == '\'';
}

} // namespace

std::string RoffText(std::string_view text) {
    std::string out = escaped(text);
    if (!out.empty() && (out.front() == '.' || out.front() == '\''))
        out.insert(0, "\\&");
    return out;
}

std::string RoffSynopsis(std::string_view synopsis) {
    std::string out;
    size_t at = 0;
    while (at < synopsis.size()) {
        if (!isWordCharacter(synopsis[at])) {
            out += synopsis[at] == '\\' ? std::string("\\e") : std::string(1, synopsis[at]);
            ++at;
            continue;
        }
        // The character at this position has already passed the test, so the word is never empty:
        // front() is valid and the outer loop moves on.
        size_t end = at;
        while (end < synopsis.size() && isWordCharacter(synopsis[end]))
            ++end;
        const std::string_view word = synopsis.substr(at, end - at);
        // Placeholders are written in capitals (FILE, HOST, RESULTS.json).
        const bool placeholder = std::isupper(static_cast<unsigned char>(word.front()));
        out += placeholder ? "\\fI" : "\\fB";
        out += escaped(word);
        out += "\\fR";
        at = end;
    }
    if (!out.empty() && (out.front() == '.' || out.front() == '\''))
        out.insert(0, "\\&");
    return out;
}

} // namespace pyralo::usage
