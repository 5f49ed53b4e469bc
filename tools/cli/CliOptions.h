// Command line of pyralo2-cli:  pyralo2-cli [--port DEVICE] [--json] COMMAND [ARGS]
#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace pyralo::cli {

class EUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TCliOptions {
    QString Port;        // empty: find the instrument's cable
    bool Json = false;
    bool Help = false;    // print the usage text, run nothing
    bool Version = false; // print the version, run nothing
    QStringList Command; // the command and its arguments
};

// Throws EUsageError for unknown options, a missing value or no command
// (--help and --version need none).
TCliOptions ParseCliOptions(const QStringList& args);

// The usage text: what --help prints and what a usage error ends with. The
// manual page and the shell completion are made from it at build time
// (tools/usage-docs), so it keeps its layout: a header line ending in ':',
// entries indented by two, descriptions from column 31 and at least two
// blanks after the synopsis (a longer synopsis has its own line).
extern const char* const USAGE;

} // namespace pyralo::cli
