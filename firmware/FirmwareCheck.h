// What `pyralo2-cli firmware check FILE [--json]` prints. Plain C++ without Qt:
// the command line answers this command without loading Qt (whose start-up
// costs more than reading a few MB of S-records), and every path that runs the
// check prints it through this one function.
#pragma once

#include <filesystem>
#include <string>

namespace pyralo {

// Loads and validates the file and returns the report, text or JSON (the keys
// sorted by name, one line). Throws EFirmwareFileError when the file cannot be
// read and EFirmwareImageError when it is not a valid image; what() is the
// message to show.
std::string FirmwareCheckReport(const std::filesystem::path& FileName, bool Json);

} // namespace pyralo
