/*
 * Turns the key and value pairs of a settings section into a laboratory record and words what that
 * record lacks. laboratoryFromSettings tidies and checks the values, missingLaboratoryFields lists
 * the needed ones it left empty, and missingLaboratoryText joins that list into one sentence for
 * the operator. Nothing is kept between calls except the compiled patterns.
 */
#include "Laboratory.h"

#include <QRegularExpression>

namespace pyralo {

namespace {

// Texts end up inside one XML element each; a line break would only come from
// a hand-edited file and is folded into a blank.
QString oneLine(const QString& text) {
    // Both ends are trimmed as well, so a value of blanks alone becomes empty and later counts as
    // missing.
    return text.simplified();
}

} // namespace

QStringList laboratoryKeys() {
    return {QStringLiteral("Name"),
            QStringLiteral("Address"),
            QStringLiteral("Email"),
            QStringLiteral("CountryCode"),
            QStringLiteral("AccreditationCode"),
            QStringLiteral("Languages"),
            QStringLiteral("Customer"),
            QStringLiteral("CustomerAddress")};
}

TLaboratory laboratoryFromSettings(const QMap<QString, QString>& values) {
    // The lookup is exact, so the map's keys must be spelled as in laboratoryKeys(); an absent key
    // gives an empty text.
    const auto value = [&](const char* key) { return oneLine(values.value(QLatin1String(key))); };
    TLaboratory lab;
    lab.Name = value("Name");
    lab.Address = value("Address");
    lab.Email = value("Email");
    lab.AccreditationCode = value("AccreditationCode");
    lab.Customer = value("Customer");
    lab.CustomerAddress = value("CustomerAddress");
    static const QRegularExpression country(QStringLiteral("^[A-Z]{2}$"));
    if (const QString code = value("CountryCode").toUpper(); country.match(code).hasMatch())
        lab.CountryCode = code;
    static const QRegularExpression language(QStringLiteral("^[a-z]{2}$"));
    static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
    // The order is kept because the first language has a special role: "en, NL en" gives en and
    // nl, while "en, eng" gives an empty list.
    for (const QString& part : value("Languages").split(separators, Qt::SkipEmptyParts)) {
        const QString code = part.toLower();
        // One wrong code makes the list doubtful: better named missing than half used.
        if (!language.match(code).hasMatch()) {
            lab.Languages.clear();
            break;
        }
        if (!lab.Languages.contains(code))
            lab.Languages.append(code);
    }
    return lab;
}

QStringList missingLaboratoryFields(const TLaboratory& lab) {
    QStringList missing;
    if (lab.Name.isEmpty())
        missing << QStringLiteral("name");
    if (lab.Address.isEmpty())
        missing << QStringLiteral("address");
    if (lab.CountryCode.isEmpty())
        missing << QStringLiteral("country code");
    if (lab.AccreditationCode.isEmpty())
        missing << QStringLiteral("accreditation code");
    if (lab.Languages.isEmpty())
        missing << QStringLiteral("languages");
    return missing;
}

QString missingLaboratoryText(const QStringList& missing) {
    if (missing.isEmpty())
        return {};
    return QStringLiteral("The digital certificate lacks the laboratory's %1: the administrator "
                          "sets them in [Laboratory] of /etc/pyralo/PYRALO.ini")
        .arg(missing.join(QStringLiteral(", ")));
}

} // namespace pyralo
