/*
 * Makes a calibration's certificate again from its results file, without a link to the instrument.
 * The command words are parsed twice: once for validation, so that a malformed command ends as a
 * usage error, and again when the command runs. The run checks the results file, the folder and
 * the printer before it hands over to makeCertificate, then lists what was made on out and what
 * failed on err. The laboratory's identity is read separately and passed in by the caller.
 */
#include "CertificateCommand.h"
#include "CommandWords.h"

#include "Certificate.h"
#include "CertificateError.h"
#include "CertificateJson.h"
#include "CertificatePrinter.h"
#include "dmGlobalData.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace pyralo::cli {

namespace {

struct TCertificateArguments {
    QString Results;
    QString Printer;
    QString OutFolder; // empty: beside the results file
    bool Json = false;
};

// Starts from o.Json because ParseCliOptions takes a --json given before the command word, while
// one after it arrives here as a word. With "certificate a.json b.json" the first name fills
// Results and the second is refused, since Results is no longer empty.
TCertificateArguments Parse(const TCliOptions& o) {
    TCertificateArguments a;
    a.Json = o.Json;
    TCommandWords words(o.Command, "certificate: ");
    while (words.Next()) {
        const QString& arg = words.Word();
        if (arg == QLatin1String("--json"))
            a.Json = true;
        else if (arg == QLatin1String("--printer"))
            a.Printer = words.Value();
        else if (arg == QLatin1String("--out"))
            a.OutFolder = words.Value();
        else if (arg.startsWith(QLatin1Char('-')) || !a.Results.isEmpty())
            words.Refuse("unknown argument " + arg.toStdString());
        else
            a.Results = arg;
    }
    if (a.Results.isEmpty())
        throw EUsageError("certificate needs the results file (RESULTS.json)");
    return a;
}

// A step that was not made becomes JSON null, so the object has the same six keys whatever
// happened.
QJsonValue pathOrNull(const TCertificateStep& step) {
    return step.Ok ? QJsonValue(step.Path) : QJsonValue();
}

} // namespace

TLaboratory LaboratoryOf(const TGlobalData& service) {
    return laboratoryFromSettings(
        service.AdministratorSection(QLatin1String(LaboratorySection), laboratoryKeys()));
}

bool IsCertificateCommand(const TCliOptions& o) {
    return o.Command.value(0) == QLatin1String("certificate");
}

void ValidateCertificateCommand(const TCliOptions& o) {
    (void)Parse(o);
}

int RunCertificateCommand(const TCliOptions& o, const TLaboratory& laboratory, QTextStream& out,
                          QTextStream& err) {
    const TCertificateArguments a = Parse(o);
    TCertificateOptions options;
    options.Printer = a.Printer;
    options.Laboratory = laboratory;
    TCalibrationResults results;
    try {
        results = readCertificateJson(a.Results);
        // Without --out, results in /data/cal/r.json put the files in /data/cal. The folder must
        // already exist; it is not created here.
        options.Folder = a.OutFolder.isEmpty() ? QFileInfo(a.Results).absolutePath() : a.OutFolder;
        if (!QFileInfo(options.Folder).isDir())
            throw ECertificateError(QStringLiteral("The folder \"%1\" does not exist")
                                        .arg(QDir::toNativeSeparators(options.Folder)));
        // Before any file is written: a mistyped printer is named at once.
        if (!a.Printer.isEmpty() && !cupsPrinters().contains(a.Printer))
            throw ECertificateError(
                QStringLiteral("Printer %1 is not known to CUPS").arg(a.Printer));
    } catch (const ECertificateError& e) {
        err << e.message() << '\n';
        return 1;
    }

    // Outside the try: from here on a failure is read from the report's steps, so those that
    // worked are still listed.
    const TCertificateReport report = makeCertificate(results, options);
    if (a.Json) {
        const QJsonObject doc{
            {"json", pathOrNull(report.Json)},
            {"certificate", pathOrNull(report.Xlsx)},
            {"pdf", pathOrNull(report.Pdf)},
            {"dcc", pathOrNull(report.Dcc)},
            {"print_job", report.Print.Ok ? QJsonValue(report.JobId) : QJsonValue()},
            {"error", report.ok() ? QJsonValue() : QJsonValue(report.firstError())}};
        out << QJsonDocument(doc).toJson(QJsonDocument::Compact) << '\n';
    } else {
        if (report.Json.Ok)
            out << "json " << report.Json.Path << '\n';
        if (report.Xlsx.Ok)
            out << "certificate " << report.Xlsx.Path << '\n';
        if (report.Pdf.Ok)
            out << "pdf " << report.Pdf.Path << '\n';
        if (report.Dcc.Ok)
            out << "dcc " << report.Dcc.Path << '\n';
        if (report.Print.Ok)
            out << "printed on " << a.Printer << ", job " << report.JobId << '\n';
    }
    out.flush();
    // The notice depends on the dcc step having succeeded, and it leaves the exit status alone.
    if (const QString notice = missingLaboratoryText(report.MissingLaboratory);
        report.Dcc.Ok && !notice.isEmpty())
        err << notice << '\n';
    // A step that was not attempted stays silent; one that was tried and failed gives its message,
    // with --json too.
    for (const TCertificateStep* s :
         {&report.Json, &report.Dcc, &report.Xlsx, &report.Pdf, &report.Print})
        if (s->Attempted && !s->Ok)
            err << s->Message << '\n';
    return report.ok() ? 0 : 1;
}

} // namespace pyralo::cli
