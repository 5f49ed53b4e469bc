// What the link commands print (identity, clock), made without Qt: the entry
// program answers these commands itself, and pyralo2-cli-link and
// pyralo2-cli-full print the same texts through the same functions.
#pragma once

#include "QvTypes.h"

#include <string>
#include <string_view>

namespace pyralo::cli {

// Control characters (C0, DEL, C1) as \xhh and a backslash as \\, so an
// instrument text cannot steer the terminal it is printed on. UTF-8 in and out.
std::string TerminalTextUtf8(std::string_view utf8);

// `identity`: serial number, device name, versions and calibration date, as
// five aligned lines or one JSON object, each ending in a newline.
std::string IdentityReport(const TFactorySettings& factory, const TCalibrationSettings& calibration,
                           bool json);

// `clock get`, and `clock set` with --json: the instrument's clock.
std::string ClockReport(TDateTime clock, bool json);

} // namespace pyralo::cli
