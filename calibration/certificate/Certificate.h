// Makes the certificate of a calibration: the .json of the results, the
// digital certificate (.dcc.xml), the .xlsx from the template, the .pdf
// (PDF/A-2b) by LibreOffice, and the printout. Each step
// reports success or a message for the operator; a failed step can be retried
// by calling makeCertificate again with the same results.
#pragma once

#include "CalibrationResults.h"
#include "CertificatePdf.h"
#include "Laboratory.h"

#include <QString>

namespace pyralo {

struct TCertificateOptions {
    QString Folder;       // the default registrations folder; empty = current folder
    QString TemplatePath; // empty = defaultCertificateTemplate()
    QString Printer;      // empty = do not print
    TPdfConverter Pdf;
    TLaboratory Laboratory; // who issues the digital certificate
};

struct TCertificateStep {
    bool Attempted = false;
    bool Ok = false;
    QString Path;    // the file written (xlsx, pdf, json, dcc.xml) or the printer
    QString Message; // why it failed or was skipped; empty when Ok
};

struct TCertificateReport {
    QString Name; // the certificate name (also in D2)
    TCertificateStep Xlsx, Pdf, Json, Dcc, Print;
    // The laboratory fields the digital certificate lacks (missingLaboratoryFields).
    QStringList MissingLaboratory;
    int JobId = 0;              // the CUPS job, when printed
    bool ok() const;            // every attempted step succeeded
    QString firstError() const; // the first failed step's message, or empty
};

// json -> dcc -> xlsx -> pdf -> print. The results JSON comes first, so it is kept
// whatever the certificate steps do (`pyralo2-cli certificate` makes the
// certificate again from it). The PDF needs the workbook and printing needs
// the PDF: those are skipped (with a message) when their input failed. Never
// throws for a step's failure.
TCertificateReport makeCertificate(const TCalibrationResults& results,
                                   const TCertificateOptions& options);

} // namespace pyralo
