// The certificate's outside programs for real: LibreOffice making the PDF (and
// fake ones that hang or fail), and printing to a private CUPS server started
// by the test, with a cups-pdf queue.
#include "Certificate.h"
#include "CertificateError.h"
#include "CertificateFixture.h"
#include "CertificatePdf.h"
#include "CertificatePrinter.h"
#include "CertificateWorkbook.h"
#include "support/PrivateCups.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cups/cups.h>
#include <pwd.h>
#include <unistd.h>

using namespace pyralo;
using namespace pyralo::fixtures;

namespace {

const QString Template = QStringLiteral(PYRALO_CERTIFICATE_TEMPLATE);

// The body follows the shell line and must bring its own line ends. The path returned is what a
// test passes as the converter program in place of LibreOffice.
QString writeScript(const QTemporaryDir& dir, const QString& name, const QByteArray& body) {
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\n" + body);
    // Closed before it is run: the buffered text reaches the file, and Linux can refuse to execute
    // a file that is still open for writing.
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Makes a real workbook from default results. Its stem matters: the tests look for a PDF with the
// same stem in the same folder, and one fake converter writes that very name.
QString makeWorkbook(const QTemporaryDir& dir) {
    const QString file = dir.filePath(QStringLiteral("ZU-0123456789-20240305.xlsx"));
    writeCertificateWorkbook(Template, file,
                             certificateCells(CertificateResults(), QStringLiteral("x")), false);
    return file;
}

// Gone, or a zombie waiting for its parent: it runs no more.
bool processGone(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray s = stat.readAll();
    // The text reads "pid (name) state ...", and a name may itself hold blanks and brackets, so
    // the last ')' is taken. In "812 (sh) Z 1" it is at index 7 and the state at 9. Empty text
    // gives -1 and so false, which makes a polling caller try again.
    const qsizetype close = s.lastIndexOf(')');
    return close >= 0 && s.size() > close + 2 && s[close + 2] == 'Z';
}

QString libreOffice() {
    return QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

} // namespace

// Runs the whole chain with default results. The folder check at the end also lists hidden
// entries, and entryList sorts by name, so the expected names stand in alphabetical order.
TEST(CertificatePdf, LibreOfficeMakesThePdfAndTheOrchestratorWritesAllFiles) {
    if (libreOffice().isEmpty())
        GTEST_SKIP() << "soffice is not installed (libreoffice-calc-nogui)";
    QTemporaryDir dir;
    TCertificateOptions options;
    options.Folder = dir.path();
    options.TemplatePath = Template;
    const TCertificateReport report = makeCertificate(CertificateResults(), options);
    EXPECT_TRUE(report.ok()) << report.firstError().toStdString();
    const QString base = dir.filePath(QStringLiteral("ZU-0123456789-20240305"));
    EXPECT_EQ(report.Xlsx.Path, base + QStringLiteral(".xlsx"));
    EXPECT_EQ(report.Pdf.Path, base + QStringLiteral(".pdf"));
    EXPECT_EQ(report.Json.Path, base + QStringLiteral(".json"));
    EXPECT_EQ(report.Dcc.Path, base + QStringLiteral(".dcc.xml"));
    EXPECT_FALSE(report.Print.Attempted); // no printer chosen
    QFile pdf(base + QStringLiteral(".pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF")) << bytes.left(16).toStdString();
    EXPECT_GT(bytes.size(), 1000);
    // Nothing else is left in the folder (no profile, no temporary files).
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("ZU-0123456789-20240305.dcc.xml"),
                           QStringLiteral("ZU-0123456789-20240305.json"),
                           QStringLiteral("ZU-0123456789-20240305.pdf"),
                           QStringLiteral("ZU-0123456789-20240305.xlsx")}));
}

// The fake writes two process ids, its own ($$) and that of the helper it started ($!). Killing
// the shell alone would leave the helper sleeping, so both are checked.
TEST(CertificatePdf, AHangingConverterIsKilledWithItsChildren) {
    QTemporaryDir dir;
    const QString pids = dir.filePath(QStringLiteral("pids"));
    // Starts a helper as LibreOffice does, then never answers.
    const QString fake =
        writeScript(dir, QStringLiteral("soffice"),
                    "sleep 300 &\necho $$ $! > '" + pids.toUtf8() + "'\nsleep 300\n");
    const QString xlsx = makeWorkbook(dir);
    QElapsedTimer clock;
    clock.start();
    try {
        // The limit is far below the 300 seconds the script sleeps, so an early return means that
        // the converter was stopped, not that it finished.
        convertToPdf(xlsx, dir.path(), {fake, 1500});
        ADD_FAILURE() << "no error";
    } catch (const ECertificateError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("LibreOffice failed"))) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("stopped"))) << e.what();
    }
    EXPECT_LT(clock.elapsed(), 60000);
    QFile f(pids);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> both = f.readAll().trimmed().split(' ');
    ASSERT_EQ(both.size(), 2);
    for (const QByteArray& pid : both) {
        // The helper is reaped by whoever adopted it; give that a moment.
        for (int i = 0; i < 50 && !processGone(pid.toLongLong()); ++i)
            QThread::msleep(100);
        EXPECT_TRUE(processGone(pid.toLongLong())) << "still running: " << pid.toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("ZU-0123456789-20240305.pdf"))));
}

TEST(CertificatePdf, AFailingConverterIsReported) {
    QTemporaryDir dir;
    const QString xlsx = makeWorkbook(dir);
    struct Case {
        const char* Name;
        QString Program;
        const char* Says;
    };
    // The "liar" script walks its arguments so that d ends as the last but one: for "--outdir DIR
    // FILE", d is DIR. It relies on the folder coming just before the workbook, and leaves a text
    // file there under the PDF's name.
    const Case cases[] = {
        {"exit code",
         writeScript(dir, "fails", "echo 'Error: source file could not be loaded' >&2\nexit 3\n"),
         "exit code 3. Error: source file could not be loaded"},
        {"success without a PDF", writeScript(dir, "quiet", "exit 0\n"), "no PDF was made"},
        {"a PDF that is none",
         writeScript(dir, "liar",
                     "for a; do d=$b; b=$a; done\n"
                     "echo hello > \"$d/ZU-0123456789-20240305.pdf\"\n"),
         "not a PDF"},
        {"not installed", dir.filePath(QStringLiteral("no-such-program")), "cannot start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            convertToPdf(xlsx, dir.path(), {c.Program, 30000});
            ADD_FAILURE() << "no error";
        } catch (const ECertificateError& e) {
            EXPECT_TRUE(
                e.message().startsWith(QStringLiteral("LibreOffice failed to make the PDF: ")))
                << e.what();
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.Says))) << e.what();
        }
        // The cases share one folder and one PDF name, so a file left by one of them would also
        // spoil the next.
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("ZU-0123456789-20240305.pdf"))));
    }
}

namespace {

// A CUPS server of the test's own (tests/support/PrivateCups.h); libcups in
// this process is pointed at it, so nothing of the machine's printing is touched.
class PrivateCups : public ::testing::Test {
protected:
    // Runs once for the suite. A server that cannot start is not reported here; the text is kept
    // in Problem, and SetUp fails each test with it. libcups keeps the server name per thread, so
    // the tests must print from this thread.
    static void SetUpTestSuite() {
        Cups = new pyralo::testing::TPrivateCups;
        Problem = Cups->problem();
        if (Problem.empty())
            cupsSetServer(Cups->socket().toUtf8().constData());
    }
    // libcups is sent back to its default server before the private one is deleted, so that no
    // later call aims at a socket that is gone.
    static void TearDownTestSuite() {
        cupsSetServer(nullptr);
        delete Cups;
        Cups = nullptr;
    }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test prints without the
    // private server.
    void SetUp() override {
        if (!Problem.empty())
            GTEST_FAIL() << Problem;
    }

    static void write(const QString& path, const QByteArray& text) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }
    static std::string log() { return Cups->log(); }
    // The jobs CUPS has (which: CUPS_WHICHJOBS_*), as id -> state.
    static std::map<int, ipp_jstate_t> jobs(int which) {
        cups_job_t* list = nullptr;
        // The nullptr and 0 ask for the jobs of all queues and all users. With no jobs or a failed
        // query the count is not positive, the loop does not run and the map is empty.
        const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &list, nullptr, 0, which);
        std::map<int, ipp_jstate_t> out;
        for (int i = 0; i < n; ++i)
            out[list[i].id] = list[i].state;
        cupsFreeJobs(n, list);
        return out;
    }

    static inline pyralo::testing::TPrivateCups* Cups = nullptr;
    static inline std::string Problem;
};

// Where cups-pdf (as root) or the file queue (as a normal user) puts what it printed.
QDir cupsPdfFolder() {
    // The home folder comes from the user database, not from HOME, which the environment may have
    // changed; root's usual folder stands in if there is no entry.
    const passwd* pw = ::getpwuid(::geteuid());
    return QDir(
        QDir(QString::fromLocal8Bit(pw ? pw->pw_dir : "/root")).filePath(QStringLiteral("PDF")));
}

// A normal user's server has one fixed output file, so title is not used there; for root the file
// is found by a name that begins with the title. An empty list means not printed yet, which lets
// the caller poll.
QStringList printedFiles(const QString& privateOut, const QString& title) {
    if (::geteuid() != 0)
        return QFileInfo::exists(privateOut) ? QStringList{privateOut} : QStringList{};
    const QDir out = cupsPdfFolder();
    QStringList found;
    for (const QString& f : out.entryList({title + QStringLiteral("*")}, QDir::Files))
        found << out.filePath(f);
    return found;
}

} // namespace

TEST_F(PrivateCups, TheCertificateReachesTheQueueAndIsPrinted) {
    EXPECT_TRUE(cupsPrinters().contains(QStringLiteral("CertPDF")));
    QTemporaryDir dir;
    // Any PDF will do for the queue; the template's own page, made by a fake converter step would
    // not be one.
    const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
    write(pdf, "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
               "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
               "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>endobj\n"
               "trailer<</Root 1 0 R>>\n%%EOF\n");
    // The process id keeps the title apart from what other runs may have left in root's shared PDF
    // folder.
    const QString title = QStringLiteral("pyralotest%1").arg(::getpid());
    const QString privateOut = QDir(Cups->folder()).filePath(QStringLiteral("out/printed"));
    // Noted before printing, since the job may create the folder; it decides below whether the
    // folder may be removed.
    const bool hadPdfFolder = cupsPdfFolder().exists();
    const int job = printCertificate(QStringLiteral("CertPDF"), pdf, title);
    ASSERT_GT(job, 0);
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    for (int i = 0; i < 600; ++i) {
        const auto all = jobs(CUPS_WHICHJOBS_ALL);
        if (all.count(job))
            state = all.at(job);
        // In IPP, stopped, canceled, aborted and completed (6 to 9) follow pending, held and
        // processing (3 to 5), so this ends the wait on success and failure alike. A job not yet
        // listed counts as pending, and the wait ends after about 60 seconds.
        if (state >= IPP_JSTATE_STOPPED)
            break;
        QThread::msleep(100);
    }
    EXPECT_EQ(state, IPP_JSTATE_COMPLETED) << log();
    QStringList printed;
    for (int i = 0; i < 50 && printed.isEmpty(); ++i, QThread::msleep(100))
        printed = printedFiles(privateOut, title);
    ASSERT_EQ(printed.size(), 1) << log();
    QFile out(printed[0]);
    EXPECT_GT(out.size(), 0);
    if (::geteuid() == 0) {
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        EXPECT_TRUE(out.read(4).startsWith("%PDF"));
        out.close();
        out.remove(); // it was made in root's own PDF folder
        // rmdir removes the folder only if it is empty, so other files in it would keep it.
        if (!hadPdfFolder)
            QDir().rmdir(cupsPdfFolder().path());
    }
}

TEST_F(PrivateCups, AnUnknownPrinterIsRefusedWithoutPrinting) {
    QTemporaryDir dir;
    const auto before = jobs(CUPS_WHICHJOBS_ALL);
    try {
        printCertificate(QStringLiteral("NoSuchPrinter"), Template, QStringLiteral("t"));
        ADD_FAILURE() << "no error";
    } catch (const ECertificateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Printer NoSuchPrinter is not known to CUPS"));
    }
    EXPECT_EQ(jobs(CUPS_WHICHJOBS_ALL), before);

    // Through the orchestrator: the files are made, the printing step names the printer.
    if (libreOffice().isEmpty())
        return;
    TCertificateOptions options;
    options.Folder = dir.path();
    options.TemplatePath = Template;
    options.Printer = QStringLiteral("NoSuchPrinter");
    const TCertificateReport report = makeCertificate(CertificateResults(), options);
    // Printing fails by itself: the files are still reported as made, and firstError() gives the
    // printer's message because no earlier step failed.
    EXPECT_TRUE(report.Xlsx.Ok && report.Pdf.Ok && report.Json.Ok)
        << report.firstError().toStdString();
    EXPECT_TRUE(report.Print.Attempted);
    EXPECT_FALSE(report.ok());
    EXPECT_EQ(report.firstError(), QStringLiteral("Printer NoSuchPrinter is not known to CUPS"));
    EXPECT_EQ(jobs(CUPS_WHICHJOBS_ALL), before);
}
