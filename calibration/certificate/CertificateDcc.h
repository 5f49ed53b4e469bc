// The calibration as a Digital Calibration Certificate (DCC, schema 3.0.0 of
// the PTB, namespace https://ptb.de/dcc; quantities in D-SI, https://ptb.de/si)
// for the customer's systems to read without retyping: who calibrated what,
// with which equipment and method, and every point and factor of both cycles.
// Made from the same results as the workbook and the JSON. Nothing in it
// depends on the locale or the time zone: the same results give the same bytes.
#pragma once

#include "CalibrationResults.h"
#include "Laboratory.h"

#include <QByteArray>
#include <QString>

#include <string>

namespace pyralo {

// The certificate as UTF-8 XML. certificateName is its unique identifier. A
// missing laboratory field is written empty (a country code as "ZZ", the
// "unknown" code, and languages as "en", the language the texts are in), so
// the document stays valid; missingLaboratoryFields() names them.
QByteArray certificateDcc(const TCalibrationResults& results, const TLaboratory& lab,
                          const QString& certificateName);
// Written complete or not at all. Throws ECertificateError.
void writeCertificateDcc(const QString& path, const TCalibrationResults& results,
                         const TLaboratory& lab, const QString& certificateName);

// value × 10^powerOfTen as an exact decimal text, the value's shortest
// round-trip digits moved by the point ("183.25", -6 -> "0.00018325"): volts
// from microvolts without a rounding of their own.
std::string dccDecimal(double value, int powerOfTen);

} // namespace pyralo
