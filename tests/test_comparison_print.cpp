// COMPARISON's "Print": the printers CUPS knows are offered with its default one
// chosen, and the report reaches the chosen queue. A private CUPS server
// (tests/support/PrivateCups.h) stands in for the machine's printing; the printout
// and the report's PDF are read back by pdftotext.
#include "CertificatePrinter.h"
#include "ComparisonPage.h"
#include "frmChoosePrinter.h"
#include "MainWindowFixture.h"
#include "PrivateCups.h"

#include <QDateTime>
#include <QDir>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cups/cups.h>
#include <pwd.h>

using namespace pyralo;
using namespace pyralo::test;

namespace {

// The "-" argument sends the text to standard output, and -layout keeps the columns of the page. A
// reader that fails to start or takes over 30 seconds yields a message instead of text, which the
// callers' failed checks then print.
QString PdfText(const QString& pdf) {
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/pdftotext"),
                 {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!reader.waitForFinished(30000))
        return QStringLiteral("(pdftotext did not finish)");
    return QString::fromUtf8(reader.readAllStandardOutput());
}

// The whole item text must match, so the default printer is not found as "CertPDF": its item reads
// "CertPDF (default)". Returns null when nothing matches.
QListWidgetItem* ItemNamed(QListWidget& list, const QString& text) {
    const auto found = list.findItems(text, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

} // namespace

// The question itself, with the mouse and the keys: the default printer is marked and
// chosen, another one is taken by a click or the arrow keys, Escape prints nothing.
TEST(ChoosePrinterForm, DefaultChosenAndAnotherTakenByMouseOrKeys) {
    // Chosen is what SelectedPrinter() returns after the form has closed, also for a rejected
    // form.
    struct Case {
        const char* Name;
        std::function<void(TChoosePrinterForm&)> Act;
        bool Accepted;
        QString Chosen;
    };
    // The click goes to the viewport, because item rectangles are in viewport coordinates. A
    // failed ASSERT leaves only this lambda, not the test.
    const auto clickOn = [](TChoosePrinterForm& f, const char* text) {
        QListWidgetItem* item = ItemNamed(*f.lbPrinters, QString::fromLatin1(text));
        ASSERT_NE(item, nullptr) << text;
        QTest::mouseClick(f.lbPrinters->viewport(), Qt::LeftButton, {},
                          f.lbPrinters->visualItemRect(item).center());
    };
    const Case cases[] = {
        {"Enter takes the default",
         [](TChoosePrinterForm& f) { QTest::keyClick(&f, Qt::Key_Return); }, true, "CertPDF"},
        {"click, then Enter",
         [&](TChoosePrinterForm& f) {
             clickOn(f, "Lab");
             QTest::keyClick(f.lbPrinters, Qt::Key_Return);
         },
         true, "Lab"},
        {"Alt+P, arrow up, then Enter",
         [](TChoosePrinterForm& f) {
             // Focus is taken away first so that Alt+P has to bring it back; the next keys go to
             // whichever widget then has it. One step up from CertPDF, the second item, is Office.
             f.lbPrinters->clearFocus();
             QTest::keyClick(&f, Qt::Key_P, Qt::AltModifier);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
         },
         true, "Office"},
        {"double click",
         [&](TChoosePrinterForm& f) {
             QListWidgetItem* item = ItemNamed(*f.lbPrinters, QStringLiteral("Lab"));
             ASSERT_NE(item, nullptr);
             const QPoint at = f.lbPrinters->visualItemRect(item).center();
             // The single click chooses Lab and the double click accepts it, with no Enter needed.
             QTest::mouseClick(f.lbPrinters->viewport(), Qt::LeftButton, {}, at);
             QTest::mouseDClick(f.lbPrinters->viewport(), Qt::LeftButton, {}, at);
         },
         true, "Lab"},
        {"Escape", [](TChoosePrinterForm& f) { QTest::keyClick(&f, Qt::Key_Escape); }, false,
         "CertPDF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new form for each case, so that a choice made in one does not carry over to the next.
        TChoosePrinterForm form;
        form.SetPrinters(
            {QStringLiteral("Office"), QStringLiteral("CertPDF"), QStringLiteral("Lab")},
            QStringLiteral("CertPDF"));
        // open() returns at once, where exec() would block before the case could send its keys and
        // clicks.
        form.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // The mark is only in the shown text; SelectedPrinter() must return the bare queue name.
        EXPECT_EQ(form.lbPrinters->currentItem()->text(), "CertPDF (default)");
        EXPECT_EQ(form.SelectedPrinter(), "CertPDF");
        EXPECT_TRUE(form.lbPrinters->hasFocus()) << "the arrow keys work at once";
        c.Act(form);
        EXPECT_EQ(form.result(), c.Accepted ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_FALSE(form.isVisible());
        // After Escape the default is still reported as selected, so a caller has to look at
        // result() before using the name.
        EXPECT_EQ(form.SelectedPrinter(), c.Chosen);
    }
    // Without a default the first printer is chosen.
    TChoosePrinterForm form;
    // An empty default name stands for a system without a default printer.
    form.SetPrinters({QStringLiteral("Office"), QStringLiteral("Lab")}, QString());
    EXPECT_EQ(form.SelectedPrinter(), "Office");
}

// The tab comes back from the PDF as some run of blanks, hence \s+ between label and value. The 55
// dashes must be found unbroken, which fails if the page is too narrow and wraps them.
TEST(ComparisonReportPdf, KeepsEveryLineInAMonospacedPage) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath("report.pdf");
    const QString report = QStringLiteral("Start of compare.................\t2024-06-03 08:00:00\n"
                                          "Error of compared vs reference...\t2.0%\n") +
                           QString(55, '-');
    WriteReportPdf(report, pdf);
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains(QRegularExpression("Start of compare\\.+\\s+2024-06-03 08:00:00")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression("Error of compared vs reference\\.+\\s+2\\.0%")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QString(55, '-'))) << text.toStdString();
}

namespace {

// One private server serves the whole suite, while each test starts its own instrument and window
// through ReportOneComparison().
class ComparisonPrint : public MainWindow {
protected:
    // When the server has a problem the object is kept, so that SetUp() can report the reason.
    // cupsSetServer() affects only this process; lpadmin is a separate one and is told the socket
    // with -h.
    static void SetUpTestSuite() {
        Cups = new pyralo::testing::TPrivateCups;
        if (Cups->problem().empty()) {
            cupsSetServer(Cups->socket().toUtf8().constData());
            // The queue is the server's default, as an administrator would set it.
            QProcess::execute(QStringLiteral("/usr/sbin/lpadmin"),
                              {QStringLiteral("-h"), Cups->socket(), QStringLiteral("-d"),
                               QStringLiteral("CertPDF")});
        }
    }
    // Null puts the CUPS library back to its default server, before the private one goes away.
    static void TearDownTestSuite() {
        cupsSetServer(nullptr);
        delete Cups;
        Cups = nullptr;
    }
    // A fatal failure here keeps the test body from running, so no test prints without the private
    // server.
    void SetUp() override {
        if (!Cups->problem().empty())
            GTEST_FAIL() << Cups->problem();
    }

    void MouseClick(const char* name) {
        QTest::mouseClick(Control<QAbstractButton>(name), Qt::LeftButton);
    }

    // Takes the window from start to a filled report: instrument, cable, connection, comparison
    // page, report. Totals of 1000000 and 980000 give a deviation of 2.0%. The ASSERTs leave only
    // this helper, so a test calling it still runs on.
    void ReportOneComparison() {
        TInstrumentState state = KnownInstrument();
        state.Compare.RefTotal = 1000000;
        state.Compare.DutTotal = 980000;
        // Must follow the totals, since a record whose CRC does not match is not shown.
        state.Compare.CRC = state.Compare.computeCRC();
        StartInstrument(state);
        CreateForm();
        PlugCable(sim->devicePath());
        MouseClick("btnConnect");
        ASSERT_TRUE(form->CommsData().Connected());
        MouseClick("btnComparison");
        MouseClick("btnAddToReport");
        ASSERT_FALSE(Control<QPlainTextEdit>("RichEdit")->toPlainText().isEmpty());
    }

    // Where cups-pdf (as root) or the private file queue (otherwise) puts a printout.
    static QStringList Printouts() {
        // The private queue writes to one fixed path, so the list holds one entry or none.
        if (::geteuid() != 0) {
            const QString out = QDir(Cups->folder()).filePath(QStringLiteral("out/printed"));
            return QFileInfo::exists(out) ? QStringList{out} : QStringList{};
        }
        // The home folder is taken from the password database, with /root used if there is no
        // entry for user 0.
        const passwd* pw = ::getpwuid(0);
        const QDir folder(QDir(QString::fromLocal8Bit(pw ? pw->pw_dir : "/root"))
                              .filePath(QStringLiteral("PDF")));
        QStringList found;
        // The first letter is left out of the pattern so that both "Comparison" and "comparison"
        // match.
        for (const QString& f : folder.entryList({QStringLiteral("*omparison*")}, QDir::Files))
            found << folder.filePath(f);
        return found;
    }

    // Static because the suite's set-up and tear-down are static; created and deleted there, and
    // only used by the tests.
    static inline pyralo::testing::TPrivateCups* Cups = nullptr;
};

TEST_F(ComparisonPrint, ThePrinterIsAskedWithTheDefaultChosenAndTheReportIsPrintedThere) {
    ReportOneComparison();
    // Taken before printing, so that printouts already in the folder are not mistaken for this
    // one.
    const QStringList before = Printouts();
    // The answer has to be in place before the click, as the question is asked while the click is
    // handled.
    dialogs->PrinterAnswer = QStringLiteral("CertPDF");
    MouseClick("btnPrintReport");

    EXPECT_EQ(dialogs->PrintersOffered, QStringList{"CertPDF"});
    EXPECT_EQ(dialogs->PrinterPreselected, "CertPDF");
    EXPECT_TRUE(dialogs->Errors.isEmpty())
        << dialogs->Errors.join('|').toStdString() << Cups->log();
    // Fatal, because the first message is read next for the job number.
    ASSERT_EQ(dialogs->Informations.size(), 1);
    const QRegularExpressionMatch sent =
        QRegularExpression(R"(^The report was sent to the printer CertPDF \(job (\d+)\)\.$)")
            .match(dialogs->Informations[0]);
    ASSERT_TRUE(sent.hasMatch()) << dialogs->Informations[0].toStdString();
    const QString completed = Cups->waitForCompletedJob(sent.captured(1));
    // The blank after the number keeps job 1 from matching "CertPDF-12".
    EXPECT_TRUE(completed.contains("CertPDF-" + sent.captured(1) + ' '))
        << completed.toStdString() << Cups->log();

    // What came out of the queue holds the report's twelve lines and the page number.
    // The queue's filters embed the font again without its character map, so the
    // glyphs read back as other characters: the lines and their lengths are checked.
    QStringList printed;
    // Tries up to 100 times with 100 ms between, about ten seconds in all, and stops at the first
    // new file. qWait() keeps events running meanwhile.
    for (int i = 0; i < 100; ++i, QTest::qWait(100)) {
        printed = Printouts();
        for (const QString& old : before)
            printed.removeAll(old);
        if (!printed.isEmpty())
            break;
    }
    ASSERT_EQ(printed.size(), 1) << Cups->log();
    const QString text = PdfText(printed[0]);
    QStringList lines;
    // Blank lines and the margins are dropped, so that only lines with print on them are counted.
    for (const QString& line : text.split('\n'))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    // Twelve report lines and the page number make 13; the dashes are then at index 11 and the
    // page number at 12.
    ASSERT_EQ(lines.size(), 13) << text.toStdString();
    // Counted in code points: a substituted character outside the basic plane would take two
    // QChars and make size() too large.
    EXPECT_EQ(lines[11].toUcs4().size(), 55) << "the closing dashes, whole";
    EXPECT_EQ(lines[12].toUcs4().size(), 1) << "the page number";
    // Run as root, the printout lands in root's own PDF folder, outside the private server's, so
    // it is removed here.
    if (::geteuid() == 0)
        QFile::remove(printed[0]);
}

// Both active and completed jobs are checked, as a job sent by mistake could already have
// finished.
TEST_F(ComparisonPrint, CancellingThePrinterQuestionPrintsNothing) {
    ReportOneComparison();
    const QString jobsBefore = Cups->completedJobs();
    // No value stands for a cancelled question, as opposed to a printer name.
    dialogs->PrinterAnswer.reset();
    MouseClick("btnPrintReport");
    EXPECT_EQ(dialogs->PrintersOffered, QStringList{"CertPDF"});
    EXPECT_TRUE(dialogs->Informations.isEmpty());
    EXPECT_TRUE(dialogs->Errors.isEmpty());
    cups_job_t* jobs = nullptr;
    // The null name and the 0 ask for the jobs of all printers and all users. A failed request
    // returns -1, which the check for 0 also catches.
    const int pending = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(pending, jobs);
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(Cups->completedJobs(), jobsBefore);
}

// A CUPS that knows no printer: said so, and nothing is asked.
TEST_F(ComparisonPrint, NoPrinterAtAllIsSaidWithoutAQuestion) {
    ReportOneComparison();
    QTemporaryDir empty;
    // The folder is new and empty, so no server can be listening on this path and no printer is
    // found.
    cupsSetServer(empty.filePath("no-cups.sock").toUtf8().constData());
    MouseClick("btnPrintReport");
    // The setting outlives the test, so the private server is put back before the checks for
    // whichever test runs next.
    cupsSetServer(Cups->socket().toUtf8().constData());
    EXPECT_TRUE(dialogs->PrintersOffered.isEmpty()) << "nothing to choose from";
    EXPECT_EQ(dialogs->Errors, QStringList{QString::fromLatin1(NoPrinterText)});
}

} // namespace
