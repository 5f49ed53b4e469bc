/*
 * Runs the certificate steps in a fixed order and collects what each one did in a report. Every
 * step that does work goes through one wrapper that turns exceptions into messages, so a failure
 * does not stop the steps that do not depend on it. The PDF takes the workbook's path and the
 * printout takes the PDF's, so these two are skipped when their input is missing.
 */
#include "Certificate.h"

#include "CertificateDcc.h"
#include "CertificateError.h"
#include "CertificateJson.h"
#include "CertificateName.h"
#include "CertificatePrinter.h"
#include "CertificateWorkbook.h"

#include <QDir>
#include <QFileInfo>

#include <functional>

namespace pyralo {

namespace {

// Runs one step, turning its failure into the step's message.
void attempt(TCertificateStep& step, const std::function<QString()>& work) {
    step.Attempted = true;
    try {
        // Ok is set only after the work has returned, so a throw leaves Ok false and Path empty.
        step.Path = work();
        step.Ok = true;
    } catch (const std::exception& e) {
        step.Message = QString::fromUtf8(e.what());
    }
}

// Attempted stays false, which is how the report tells a skipped step from a failed one.
void skip(TCertificateStep& step, const QString& why) {
    step.Message = why;
}

} // namespace

bool TCertificateReport::ok() const {
    for (const TCertificateStep* s : {&Xlsx, &Pdf, &Json, &Dcc, &Print})
        if (s->Attempted && !s->Ok)
            return false;
    // A skipped step does not count as a failure, but a report without a workbook is not ok, even
    // when nothing was attempted.
    return Xlsx.Ok;
}

// Searches in the order the steps run, not the order of the fields, so an early cause comes before
// its consequences.
QString TCertificateReport::firstError() const {
    for (const TCertificateStep* s : {&Json, &Dcc, &Xlsx, &Pdf, &Print})
        if (s->Attempted && !s->Ok)
            return s->Message;
    return {};
}

TCertificateReport makeCertificate(const TCalibrationResults& results,
                                   const TCertificateOptions& options) {
    TCertificateReport report;
    report.Name = certificateName(results.DeviceName, results.SerialNumber, results.Date);
    const QString templatePath =
        options.TemplatePath.isEmpty() ? defaultCertificateTemplate() : options.TemplatePath;
    const QString folder = options.Folder.isEmpty() ? QDir::currentPath() : options.Folder;

    // Throws, so it is called inside each file step, where the message ends up in that step.
    auto needFolder = [&] {
        if (!QFileInfo(folder).isDir())
            throw ECertificateError(QStringLiteral("The folder \"%1\" does not exist")
                                        .arg(QDir::toNativeSeparators(folder)));
    };
    // The results first: whatever happens to the certificate after, it can be
    // made again from them.
    attempt(report.Json, [&] {
        needFolder();
        const QString path = certificatePath(folder, report.Name, QStringLiteral(".json"));
        writeCertificateJson(path, results);
        return path;
    });
    // From the results alone: made even when the template or LibreOffice fails.
    report.MissingLaboratory = missingLaboratoryFields(options.Laboratory);
    attempt(report.Dcc, [&] {
        needFolder();
        const QString path = certificatePath(folder, report.Name, QStringLiteral(".dcc.xml"));
        writeCertificateDcc(path, results, options.Laboratory, report.Name);
        return path;
    });
    attempt(report.Xlsx, [&] {
        needFolder();
        const QString path = certificatePath(folder, report.Name, QStringLiteral(".xlsx"));
        writeCertificateWorkbook(templatePath, path, certificateCells(results, report.Name),
                                 results.NewFromFactory);
        return path;
    });
    if (report.Xlsx.Ok)
        attempt(report.Pdf, [&] { return convertToPdf(report.Xlsx.Path, folder, options.Pdf); });
    else
        skip(report.Pdf, QStringLiteral("No PDF: the workbook was not made"));
    if (options.Printer.isEmpty())
        skip(report.Print, QStringLiteral("No printer chosen"));
    else if (!report.Pdf.Ok)
        skip(report.Print, QStringLiteral("Not printed: there is no PDF"));
    else
        attempt(report.Print, [&] {
            // The step's Path holds the printer's name here, since printing writes no file.
            report.JobId = printCertificate(options.Printer, report.Pdf.Path, report.Name);
            return options.Printer;
        });
    return report;
}

} // namespace pyralo
