// A saved plot carries its title (instrument serial, registration start) and the
// legend of the series shown; the PDF page is Letter or A4 by the locale. The PDF is
// read back by poppler's pdfinfo and pdftotext, the PNG by Qt's image reader.
#include "FakeExploreDialogs.h"
#include "PlotSheet.h"
#include "RegistrationFixtures.h"
#include "dmGlobalData.h"
#include "frmExplore.h"

#include <qcustomplot.h>

#include <QImage>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace pyralo;
using namespace pyralo::fixtures;
using pyralo::test::TFakeExploreDialogs;

namespace {

// Far-apart colours, so each swatch can be found in the picture.
const std::map<QString, QColor> Colours = {
    {"btnSmart1Min", QColor("#ff0000")},      {"btnSmart1Max", QColor("#00c000")},
    {"btnSmart1Avg", QColor("#0000ff")},      {"btnTemperatureMin", QColor("#ff00ff")},
    {"btnTemperatureMax", QColor("#00ffff")}, {"btnTemperatureAvg", QColor("#ff8000")},
    {"btnPulse", QColor("#804000")}};

// Returns the tool's standard output. A program that cannot start also fails the wait. The
// expectations do not stop the test, so the caller goes on with whatever text there is, possibly
// none.
QString RunTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

class PlotSheetFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Shared with the form through its context: a test puts the answer to the save dialog in here
    // and afterwards reads which messages the form showed.
    std::shared_ptr<TFakeExploreDialogs> dialogs = std::make_shared<TFakeExploreDialogs>();
    // A QPointer turns null when the form is deleted elsewhere, so TearDown does not delete it
    // twice.
    QPointer<TExploreForm> form;

    void SetUp() override {
        TExploreContext context;
        // The form asks for a colour by button name. A name missing from the table gives black,
        // which is none of the colours the picture is searched for.
        context.SeriesColour = [](const QString& button) {
            const auto it = Colours.find(button);
            return it == Colours.end() ? QColor(Qt::black) : it->second;
        };
        context.RegistrationsFolder = [this] { return dir.path(); };
        context.Dialogs = dialogs;
        form = new TExploreForm(context);
        // Smart sensor 1, temperature and pulse input, three one-minute steps.
        form->SetData({Registration(0x00A1, Clock(2024, 5, 20, 10, 0, 0), 60,
                                    {Rec(100, 300, 200), Rec(2000, 2200, 2100), Pulse(5), Rec(150, 350, 250),
                                     Rec(2050, 2250, 2150), Pulse(0), Rec(-100, 50, 0), Rec(1900, 2000, 1950),
                                     Pulse(12)})});
        form->SetPyraloSerial("PY-0012345");
        // A set size and a visible window give the chart real dimensions and let the simulated
        // mouse click reach the button.
        form->resize(900, 600);
        form->show();
    }
    void TearDown() override {
        if (form) {
            form->MarkSaved();
            delete form;
        }
    }

    // Saves through the button as a user would and returns the full path. The ending of the name
    // is all that distinguishes a PDF from a PNG here.
    QString SaveByClick(const char* name) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        // Must be set before the click, since the form asks for the file name while the click is
        // being handled.
        dialogs->SaveAnswer = path;
        QTest::mouseClick(form->btnSavePlot, Qt::LeftButton);
        EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join('|').toStdString();
        return path;
    }
};

const char* const LegendTexts[] = {"Smart sensor 1 Minimum",     "Smart sensor 1 Maximum",
                                   "Smart sensor 1 Average",     "Temperature sensor Minimum",
                                   "Temperature sensor Maximum", "Temperature sensor Average",
                                   "Pulse input"};

} // namespace

TEST(PlotPaper, LetterInTheUnitedStatesAndCanadaA4Elsewhere) {
    struct Case {
        const char* Locale;
        QPageSize::PageSizeId Expected;
    };
    // The country decides, not the language: Spanish in the United States and French in Canada get
    // Letter, English in Great Britain gets A4. The C locale belongs to neither country and falls
    // to A4.
    for (const Case& c : {Case{"en_US", QPageSize::Letter}, Case{"es_US", QPageSize::Letter},
                          Case{"en_CA", QPageSize::Letter}, Case{"fr_CA", QPageSize::Letter},
                          Case{"de_DE", QPageSize::A4}, Case{"en_GB", QPageSize::A4}, Case{"nl_NL", QPageSize::A4},
                          Case{"ja_JP", QPageSize::A4}, Case{"C", QPageSize::A4}})
        EXPECT_EQ(PlotPageSizeFor(QLocale(QString::fromLatin1(c.Locale))).id(), c.Expected) << c.Locale;
}

TEST(PlotTitle, SerialAndStartInTheFixedForm) {
    TDateTime start = 0;
    ASSERT_TRUE(TryEncodeDateTime(2024, 3, 31, 2, 30, 0, 0, start)); // skipped in Amsterdam: kept
    EXPECT_EQ(PlotSheetTitle({"PY2-0042", start, {}}), "PYRALO PY2-0042 - registration started 2024-03-31 02:30:00");
    // A missing serial number is spelled out in the title, whereas a missing start simply drops
    // the second half, as the next check shows.
    EXPECT_EQ(PlotSheetTitle({"", start, {}}),
              "PYRALO (serial number unknown) - registration started 2024-03-31 02:30:00");
    EXPECT_EQ(PlotSheetTitle({"PY2-0042", std::nullopt, {}}), "PYRALO PY2-0042");
}

// Page sizes in points: Letter 612 x 792, A4 595.28 x 841.89; saved landscape.
TEST_F(PlotSheetFile, PdfHasThePaperOfTheLocaleTheTitleAndTheLegend) {
    // Without the two tools the PDF cannot be read back, so the test is skipped rather than
    // failed.
    if (QStandardPaths::findExecutable("pdfinfo").isEmpty() || QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "poppler-utils not installed";
    struct Case {
        const char* Locale;
        double Short, Long;
    };
    for (const Case& c : {Case{"en_US", 612, 792}, Case{"fr_CA", 612, 792}, Case{"de_DE", 595.28, 841.89}}) {
        SCOPED_TRACE(c.Locale);
        // Set before the save on a form that is reused for each case, so the paper must follow the
        // current locale and not the one of the first save.
        form->PlotLocale = QLocale(QString::fromLatin1(c.Locale));
        const QString pdf = SaveByClick(qPrintable(QStringLiteral("plot-%1.pdf").arg(c.Locale)));

        const QString info = RunTool("pdfinfo", {pdf});
        static const QRegularExpression size(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts"));
        const auto match = size.match(info);
        ASSERT_TRUE(match.hasMatch()) << info.toStdString();
        const double width = match.captured(1).toDouble(), height = match.captured(2).toDouble();
        // The long side as width is what makes the page landscape. One point of tolerance absorbs
        // rounding in the file and in the tool's output.
        EXPECT_NEAR(width, c.Long, 1.0) << "landscape";
        EXPECT_NEAR(height, c.Short, 1.0);
        // The line end right after the 1 keeps a count such as 10 from matching.
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("\\bPages:\\s+1\\n")))) << info.toStdString();

        // -layout keeps text that stands on one line together, which the title check needs, and
        // the final dash sends the text to standard output.
        const QString text = RunTool("pdftotext", {"-layout", pdf, "-"});
        EXPECT_TRUE(text.contains("PYRALO PY-0012345 - registration started 2024-05-20 10:00:00")) << text.toStdString();
        for (const char* legend : LegendTexts)
            EXPECT_TRUE(text.contains(QString::fromLatin1(legend))) << legend;
        // The fixture's data has no second smart sensor, so its name in the legend would mean that
        // series without data are listed.
        EXPECT_FALSE(text.contains("Smart sensor 2")) << "only the series shown";
    }
}

// A series unticked in the legend is not in the saved legend either; every swatch of
// the others is in the picture.
TEST_F(PlotSheetFile, PngHasTheLegendSwatchesOfTheSeriesShown) {
    form->LegendItem(0)->setCheckState(Qt::Unchecked); // "Smart sensor 1 Minimum", red
    const QString png = SaveByClick("plot.png");
    const QImage image(png);
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.width(), form->Chart->width()) << "room for the legend beside the chart";
    EXPECT_GT(image.height(), form->Chart->height()) << "room for the title";
    // Counts each colour with the alpha byte masked off. The match is exact, so pixels blended at
    // the edge of a line count as other colours.
    std::map<QRgb, int> pixels;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++pixels[image.pixel(x, y) & 0xFFFFFF];
    for (const auto& [button, colour] : Colours) {
        if (button == "btnSmart1Min") {
            // Looking up a colour that does not occur inserts it with a count of 0, so an absent
            // colour needs no special case.
            EXPECT_EQ(pixels[colour.rgb() & 0xFFFFFF], 0) << "unticked: neither line nor swatch";
        } else {
            // More than 20 pixels of the pure colour ask for a visible patch rather than a few
            // stray dots.
            EXPECT_GT(pixels[colour.rgb() & 0xFFFFFF], 20) << button.toStdString();
        }
    }
    // One save leads to one message to the user.
    EXPECT_EQ(dialogs->Informations.size(), 1);
}
