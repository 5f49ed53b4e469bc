// The one exception type of the .xls writer: bad input and failed saves alike, with a
// message fit to show to the user.
#pragma once

#include <stdexcept>
#include <string>

namespace pyralo {

class EXlsError : public std::runtime_error {
public:
    explicit EXlsError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace pyralo
