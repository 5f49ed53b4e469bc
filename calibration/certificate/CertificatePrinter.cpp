/*
 * Lists the CUPS destinations, names the default one and sends a file to a printer as a job. The
 * destinations are fetched anew on each call and no list is kept, so printCertificate checks the
 * name against the printers known at that moment.
 */
#include "CertificatePrinter.h"

#include "CertificateError.h"

#include <QFile>

#include <cups/cups.h>

namespace pyralo {

QStringList cupsPrinters() {
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    QStringList names;
    // An instance is a saved set of options for a printer and comes as a further destination of
    // the same name; skipping it lists the printer once.
    for (int i = 0; i < count; ++i)
        if (!dests[i].instance && !names.contains(QString::fromUtf8(dests[i].name)))
            names << QString::fromUtf8(dests[i].name);
    cupsFreeDests(count, dests);
    return names;
}

QString cupsDefaultPrinter() {
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    QString name;
    // The result points into dests, so the name is copied before the list is freed.
    if (const cups_dest_t* dest = cupsGetDest(nullptr, nullptr, count, dests))
        name = QString::fromUtf8(dest->name);
    cupsFreeDests(count, dests);
    return name;
}

int printCertificate(const QString& printer, const QString& file, const QString& title) {
    // Checked first, so a typing error or a printer removed since the list was
    // filled is named as such instead of as a failed job.
    if (printer.isEmpty() || !cupsPrinters().contains(printer))
        throw ECertificateError(QStringLiteral("Printer %1 is not known to CUPS").arg(printer));
    const int job =
        cupsPrintFile2(CUPS_HTTP_DEFAULT, printer.toUtf8().constData(),
                       QFile::encodeName(file).constData(), title.toUtf8().constData(), 0, nullptr);
    if (job <= 0)
        throw ECertificateError(QStringLiteral("Printing on %1 failed: %2")
                                    .arg(printer, QString::fromUtf8(cupsLastErrorString())));
    return job;
}

} // namespace pyralo
