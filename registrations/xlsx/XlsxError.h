// The one exception type of the .xlsx writer: bad input and failed writes alike, with
// a message fit to show to the user.
#pragma once

#include <stdexcept>
#include <string>

namespace pyralo {

class EXlsxError : public std::runtime_error {
public:
    explicit EXlsxError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace pyralo
