// pyralo2-cli certificate RESULTS.json [--printer NAME] [--out FOLDER] [--json]
// Makes a calibration's certificate again from the results file a calibration
// writes beside its certificate (after a failed certificate: no template,
// LibreOffice missing, a full disk, a printer away). Needs no instrument.
#pragma once

#include "CliOptions.h"
#include "Laboratory.h"

#include <QTextStream>

namespace pyralo {
class TGlobalData;
}

namespace pyralo::cli {

// The laboratory's identity from the administrator's file ([Laboratory]).
TLaboratory LaboratoryOf(const TGlobalData& service);

bool IsCertificateCommand(const TCliOptions& options);
// Throws EUsageError for a malformed command.
void ValidateCertificateCommand(const TCliOptions& options);
// Exit status: 0 every step made, 1 a step failed or the results file was
// refused (the reasons on err).
int RunCertificateCommand(const TCliOptions& options, const TLaboratory& laboratory,
                          QTextStream& out, QTextStream& err);

} // namespace pyralo::cli
