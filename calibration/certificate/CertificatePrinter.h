// Printing the certificate through CUPS (the default server of libcups, or
// whatever cupsSetServer / CUPS_SERVER names).
#pragma once

#include <QString>
#include <QStringList>

namespace pyralo {

// The printers (destinations) CUPS knows, for the printer list of the page.
QStringList cupsPrinters();

// CUPS's default destination (lpoptions, then the server's); empty when none is set.
QString cupsDefaultPrinter();

// Prints file on printer and returns the CUPS job id. The printer is checked
// against cupsPrinters() first. Throws ECertificateError "Printer X is not
// known to CUPS" or "Printing on X failed: …".
int printCertificate(const QString& printer, const QString& file, const QString& title);

} // namespace pyralo
