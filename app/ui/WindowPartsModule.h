// Where the program's window parts come from (WindowParts.h).
#pragma once

#include "WindowParts.h"

namespace pyralo {

// The program's parts, made on first use. Throws std::runtime_error, with a
// message for the user, when they cannot be had.
IWindowParts& ProgramWindowParts();

} // namespace pyralo
