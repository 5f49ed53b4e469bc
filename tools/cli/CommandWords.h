// The words of one command after its name, walked one by one: the value after
// an option and the option values several commands take, each with the usage
// error every command gives for it, so `export`, `stats`, `totals` and
// `certificate` read "--from" or a missing value the same way.
#pragma once

#include "CliOptions.h"
#include "ExportSelection.h"

#include <QStringList>

#include <string>

namespace pyralo::cli {

class TCommandWords {
public:
    // Prefix begins every message ("stats: "); empty for none.
    TCommandWords(const QStringList& Command, std::string Prefix);

    // Moves to the next word; false after the last.
    bool Next();
    const QString& Word() const { return FCommand[FAt]; }
    // The word after the current option, taken; "--out needs a value" when there
    // is none or it is empty.
    QString Value();
    // Value() as instrument time, YYYY-MM-DD HH:MM:SS or YYYY-MM-DDTHH:MM:SS.
    TWallSeconds DateTime();
    // Value() as a registration number, counted from 1.
    int RegistrationNumber();
    // A usage error with the prefix.
    [[noreturn]] void Refuse(const std::string& Message) const;

private:
    const QStringList& FCommand;
    std::string FPrefix;
    qsizetype FAt = 0;
};

} // namespace pyralo::cli
