// The calibration laboratory's identity as the digital certificate states it:
// set by the administrator in the [Laboratory] section of /etc/pyralo/PYRALO.ini
// (the user cannot change who issued a certificate). A value that is missing
// or malformed is left empty and named, so the certificate is still written
// with what is known and the operator is told what the administrator must add.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace pyralo {

struct TLaboratory {
    QString Name;
    QString Address;           // one line, as it should appear
    QString Email;             // optional
    QString CountryCode;       // ISO 3166-1 alpha-2, upper case; empty when missing or malformed
    QString AccreditationCode; // the accreditation body's code of the lab
    QStringList Languages;     // ISO 639-1 codes, lower case; the first is the mandatory one
    QString Customer;          // optional: the customer's name
    QString CustomerAddress;   // optional
};

// The section and its keys (matched without regard to case by the settings reader).
inline constexpr char LaboratorySection[] = "Laboratory";
QStringList laboratoryKeys();

// From the section's values by key (as laboratoryKeys() names them). Country
// code "nl" becomes "NL"; languages are separated by blanks, commas or
// semicolons ("en, nl"). A value of the wrong form is dropped.
TLaboratory laboratoryFromSettings(const QMap<QString, QString>& values);

// The fields the certificate needs that are missing, in words ("name",
// "address", "country code", "accreditation code", "languages"). The customer
// and e-mail are optional and never named.
QStringList missingLaboratoryFields(const TLaboratory& lab);

// "The digital certificate lacks the laboratory's name, country code: set them
// in [Laboratory] of /etc/pyralo/PYRALO.ini"; empty when nothing is missing.
QString missingLaboratoryText(const QStringList& missing);

} // namespace pyralo
