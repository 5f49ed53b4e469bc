#include "CertificatePdf.h"

#include "CertificateFile.h"
#include "CertificateError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>
#include <unistd.h>

namespace pyralo {

namespace {

// PDF/A-2b for archives: the calc export filter with SelectPdfVersion 2 (which
// also embeds every font), in the JSON form of filter options LibreOffice 7.4 reads.
constexpr char PdfArchiveFilter[] =
    R"(pdf:calc_pdf_Export:{"SelectPdfVersion":{"type":"long","value":"2"}})";

[[noreturn]] void failed(const QString& why) {
    throw ECertificateError(QStringLiteral("LibreOffice failed to make the PDF: %1").arg(why));
}

QString tail(const QByteArray& output) {
    const QString text = QString::fromLocal8Bit(output).trimmed();
    return text.size() > 300 ? QStringLiteral("…") + text.right(300) : text;
}

} // namespace

QString convertToPdf(const QString& xlsxPath, const QString& outDir,
                     const TPdfConverter& converter) {
    const QFileInfo source(xlsxPath);
    if (!source.isFile())
        failed(QStringLiteral("\"%1\" does not exist").arg(QDir::toNativeSeparators(xlsxPath)));
    // A profile of its own: a LibreOffice the user has open (or a stale lock
    // of one) neither takes the job over nor blocks it, and nothing of the
    // user's settings changes. The PDF is made there and then moved into
    // place complete.
    QTemporaryDir work;
    if (!work.isValid())
        failed(QStringLiteral("no temporary folder: %1").arg(work.errorString()));
    const QString profile = work.filePath(QStringLiteral("profile"));
    const QString out = work.filePath(QStringLiteral("out"));
    QDir().mkpath(out);

    QProcess soffice;
    soffice.setProgram(converter.Program);
    soffice.setArguments(
        {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(),
         QStringLiteral("--headless"), QStringLiteral("--norestore"),
         QStringLiteral("--convert-to"), QLatin1String(PdfArchiveFilter),
         QStringLiteral("--outdir"), out, source.absoluteFilePath()});
    soffice.setProcessChannelMode(QProcess::MergedChannels);
    // Its own process group, so a time-out ends the helpers it starts as well.
    soffice.setChildProcessModifier([] { ::setsid(); });
    soffice.start();
    if (!soffice.waitForStarted(30000))
        failed(QStringLiteral("cannot start \"%1\": %2")
                   .arg(converter.Program, soffice.errorString()));
    const qint64 group = soffice.processId();
    if (!soffice.waitForFinished(converter.TimeoutMs)) {
        ::kill(pid_t(-group), SIGKILL);
        soffice.waitForFinished(10000);
        failed(QStringLiteral("no result within %1 s; stopped").arg(converter.TimeoutMs / 1000.0));
    }
    if (soffice.exitStatus() != QProcess::NormalExit)
        failed(QStringLiteral("it crashed. %1").arg(tail(soffice.readAll())));
    if (soffice.exitCode() != 0)
        failed(QStringLiteral("exit code %1. %2")
                   .arg(soffice.exitCode())
                   .arg(tail(soffice.readAll())));
    const QString made = QDir(out).filePath(source.completeBaseName() + QStringLiteral(".pdf"));
    QFile pdf(made);
    if (!pdf.open(QIODevice::ReadOnly))
        failed(QStringLiteral("no PDF was made. %1").arg(tail(soffice.readAll())));
    const QByteArray bytes = pdf.readAll();
    if (!bytes.startsWith("%PDF"))
        failed(QStringLiteral("what it made is not a PDF"));

    const QString target =
        QDir(outDir).absoluteFilePath(source.completeBaseName() + QStringLiteral(".pdf"));
    writeCertificateFile(target, bytes);
    return target;
}

} // namespace pyralo
