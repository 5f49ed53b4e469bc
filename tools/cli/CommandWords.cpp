/*
 * Walks a command's words with one position that Next and Value share, so a value taken for an
 * option is not met again as a word.
 */
#include "CommandWords.h"

namespace pyralo::cli {

// The list is held by reference and must outlive this object.
TCommandWords::TCommandWords(const QStringList& Command, std::string Prefix)
    : FCommand(Command), FPrefix(std::move(Prefix)) {}

bool TCommandWords::Next() {
    // The position starts on the command's name, so the first call moves to the word after it.
    return ++FAt < FCommand.size();
}

void TCommandWords::Refuse(const std::string& Message) const {
    throw EUsageError(FPrefix + Message);
}

QString TCommandWords::Value() {
    // The position moves only after this check, so Word() still names the option in the message.
    if (FAt + 1 >= FCommand.size() || FCommand[FAt + 1].isEmpty())
        Refuse(Word().toStdString() + " needs a value");
    return FCommand[++FAt];
}

TWallSeconds TCommandWords::DateTime() {
    // Kept before Value() moves on, after which Word() would be the value itself.
    const std::string option = Word().toStdString();
    const QString text = Value();
    const std::optional<TWallSeconds> seconds = ParseWallSeconds(text);
    if (!seconds)
        Refuse(option +
               " takes a date and time as YYYY-MM-DD HH:MM:SS or YYYY-MM-DDTHH:MM:SS, not '" +
               text.toStdString() + "'");
    return *seconds;
}

int TCommandWords::RegistrationNumber() {
    const std::string option = Word().toStdString();
    const QString text = Value();
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 1)
        Refuse(option + " takes a registration number from 1, not '" + text.toStdString() + "'");
    return n;
}

} // namespace pyralo::cli
