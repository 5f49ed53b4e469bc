// Text into the man macro language: escapes, and the synopsis typography
// (literal words bold, placeholders in capitals italic, brackets and bars plain).
#pragma once

#include <string>
#include <string_view>

namespace pyralo::usage {

// Plain text for a roff line: backslashes and minus signs escaped, and a
// leading '.' or '\'' kept from being read as a request.
std::string RoffText(std::string_view text);

// A synopsis line: "--out FILE [--json]" -> \fB\-\-out\fR \fIFILE\fR [\fB\-\-json\fR]
std::string RoffSynopsis(std::string_view synopsis);

} // namespace pyralo::usage
