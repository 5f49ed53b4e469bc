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
    QStringList Command; // the command and its arguments
};

// Throws EUsageError for unknown options, a missing value or no command.
TCliOptions ParseCliOptions(const QStringList& args);

extern const char* const USAGE;

} // namespace pyralo::cli
