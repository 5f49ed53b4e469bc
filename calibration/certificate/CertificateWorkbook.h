// Fills the certificate template (.xlsx) by writing the cells into the sheet's
// XML: numbers as numbers, texts as inline strings, never formulas, each cell
// keeping the template's style. The result replaces the target only once it is
// complete.
#pragma once

#include "CalibrationResults.h"

#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

namespace pyralo {

inline constexpr char CertificateTemplateName[] = "ZU16CalibrationCertificateTemplate.xlsx";
inline constexpr char CertificateSheetName[] = "Sheet1";

// The template beside the running program (QCoreApplication's folder: a build
// tree, or a lab's own copy beside the program), else the one installed in the
// program's data folder (/usr/share/pyralo2 in the package).
QString defaultCertificateTemplate();
// The template in the first of these folders that holds one; the last
// folder's path when none does (so a missing template is named there).
QString certificateTemplateIn(const QStringList& folders);

struct TCertificateCell {
    QString Ref;                         // "D2", "H13", …
    std::variant<double, QString> Value; // a number is written as a number
};

// The cells of a certificate, in the order they are written: D2 name, D8
// device, D11 serial, D14 date (a spreadsheet date number: the template's
// style shows it as yyyy-mm-dd), D17/D19 conditions, D30 operator,
// H6/K6 meter, H13..I31 as received, H44..I62 after adjustment (microvolts
// rounded to 0.1).
std::vector<TCertificateCell> certificateCells(const TCalibrationResults& results,
                                               const QString& name);

// Writes the cells into a copy of templatePath saved as target. With
// clearAsReceived the range G8:L31 is emptied afterwards (values and styles).
// Throws ECertificateError ("Certificate template missing: …", a damaged
// template, a folder that cannot be written).
void writeCertificateWorkbook(const QString& templatePath, const QString& target,
                              const std::vector<TCertificateCell>& cells, bool clearAsReceived);

} // namespace pyralo
