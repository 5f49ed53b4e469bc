// The manual pages of pyralo2-cli and PYRALO2, in the man macro language: the
// client's from its usage text, the program's from its options table.
#pragma once

#include "ProgramOptions.h"
#include "UsageText.h"

#include <span>
#include <string>

namespace pyralo::usage {

struct TManPageInfo {
    std::string Version;  // "1.1.0.0"
    std::string Date;     // "2026-12-18"
    std::string DataDir;  // where the certificate template is installed
    std::string DocDir;   // where the examples are installed
    std::string RulesDir; // where the udev rules are installed
};

std::string CliManPage(const TUsageText& usage, const TManPageInfo& info);
std::string ProgramManPage(std::span<const TProgramOption> options, const char* description,
                           const TManPageInfo& info);

} // namespace pyralo::usage
