// The certificate as an archival PDF (PDF/A-2b), converted by LibreOffice headless in a private
// profile (so a running LibreOffice of the user neither blocks nor is touched).
#pragma once

#include <QString>

namespace pyralo {

struct TPdfConverter {
    QString Program = QStringLiteral("soffice"); // found on PATH unless absolute
    int TimeoutMs = 120000;                      // then the converter is killed
};

// Converts xlsxPath into outDir/<same base name>.pdf and returns that path.
// Throws ECertificateError "LibreOffice failed …" (not found, exit code, no
// PDF, time-out).
QString convertToPdf(const QString& xlsxPath, const QString& outDir,
                     const TPdfConverter& converter = {});

} // namespace pyralo
