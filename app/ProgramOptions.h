// PYRALO2's command-line options (all for demos, tests and measurements), as one
// table: the program's parser is built from it, and so is its manual page
// (tools/usage-docs), so --help and the page say the same.
#pragma once

namespace pyralo {

struct TProgramOption {
    const char* Name;        // without the leading "--"
    const char* ValueName;   // nullptr: a switch without a value
    const char* Description; // one sentence, as --help shows it
};

inline constexpr char ProgramDescription[] = "Service and data tool for the PYRALO instrument.";

inline constexpr TProgramOption ProgramOptions[] = {
    // A simulated instrument stands in for the cable, and a simulated generator
    // and meter for the calibration bench.
    {"demo", nullptr, "Use a simulated instrument."},
    {"demo-state", "file", "State file of the simulated instrument."},
    {"demo-autoconnect", nullptr, "Connect to the simulated instrument at start."},
    {"no-splash", nullptr, "Do not show the splash screen."},
    {"quit-after-show", nullptr, "Quit as soon as the main window is shown."},
};

} // namespace pyralo
