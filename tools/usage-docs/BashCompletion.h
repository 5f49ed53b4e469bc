// Bash completion for pyralo2-cli, made from its usage text: after each path of
// literal words (a command, its sub-command) the words that may follow, and
// the options of that path; a value or file is left to readline's own
// file-name completion.
#pragma once

#include "UsageText.h"

#include <map>
#include <set>
#include <string>

namespace pyralo::usage {

struct TCompletionTable {
    // "" -> the commands; "clock" -> get set; "clock set" -> now; every path is a key.
    std::map<std::string, std::set<std::string>> Words;
    // "" -> the options before the command; "firmware check" -> --json.
    std::map<std::string, std::set<std::string>> Options;
    // Options followed by a value (--port DEVICE, --out FILE).
    std::set<std::string> Valued;
};

// Throws EUsageLayout for an entry of a command section that does not start
// with a command word, or that has a third plain word (a description that
// follows its synopsis after a single blank).
TCompletionTable CompletionTable(const TUsageText& usage);

// The completion script for `program`; its function is named after it.
std::string BashCompletion(const TCompletionTable& table, const std::string& program);

} // namespace pyralo::usage
