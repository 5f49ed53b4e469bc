/*
 * Makes a worksheet name from any text: forbidden characters are replaced, the length is limited,
 * and a number is added until the name is not among those taken, ignoring case.
 */
#include "WorksheetName.h"

namespace pyralo {

namespace {

QString cleaned(const QString& wanted) {
    QString name;
    for (QChar c : wanted) {
        switch (c.unicode()) {
        case ':': name += QLatin1Char('.'); break;
        case '/':
        case '\\': name += QLatin1Char('-'); break;
        case '?':
        case '*':
        case '[':
        case ']': name += QLatin1Char('_'); break;
        default: name += c.unicode() < 0x20 ? QChar(QLatin1Char('_')) : c;
        }
    }
    while (name.startsWith(QLatin1Char('\'')))
        name.remove(0, 1);
    name.truncate(MaxWorksheetNameLength);
    // Runs after the cut, which can leave an apostrophe at the end that was inside the name
    // before.
    while (name.endsWith(QLatin1Char('\'')))
        name.chop(1);
    return name.isEmpty() ? QStringLiteral("Sheet") : name;
}

bool taken(const QString& name, const QStringList& names) {
    return names.contains(name, Qt::CaseInsensitive);
}

QString withNumber(const QString& base, int n) {
    const QString suffix = QStringLiteral(" (%1)").arg(n);
    // The base is shortened, not the suffix, so the number survives: " (2)" costs four characters
    // of the limit.
    QString name = base.left(MaxWorksheetNameLength - suffix.size());
    while (name.endsWith(QLatin1Char('\'')))
        name.chop(1);
    return name + suffix;
}

} // namespace

QString MakeWorksheetName(const QString& Wanted, const QStringList& Taken, int Part) {
    const QString base = Part > 1 ? withNumber(cleaned(Wanted), Part) : cleaned(Wanted);
    if (!taken(base, Taken))
        return base;
    // Numbers the whole base again: "Log" as part 2 is "Log (2)" and, if that is taken, "Log (2)
    // (2)".
    for (int n = 2;; ++n) {
        const QString candidate = withNumber(base, n);
        if (!taken(candidate, Taken))
            return candidate;
    }
}

} // namespace pyralo
