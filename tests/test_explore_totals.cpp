// The data explorer's totals on the offscreen platform, driven by real mouse and key
// events: the period choice changes the rows, the table and the bars follow the
// plotted registration, and both exports write the totals. Expected numbers are
// worked out by hand from the fixture.
#include "FakeExploreDialogs.h"
#include "frmExplore.h"
#include "TotalsFixtures.h"
#include "TotalsPanel.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace pyralo;
using namespace pyralo::fixtures;
using pyralo::test::TFakeExploreDialogs;

namespace {

// A colour made from the button's name: the hash's lowest byte gives red, the next green, the
// third blue, so a hash ending in 0x112233 has red 0x33. The tests call this again with the same
// name to get the colour they expect, so no colour value is written down.
QColor colourOf(const QString& button) {
    const size_t h = qHash(button);
    return QColor::fromRgb(int(h & 0xFF), int((h >> 8) & 0xFF), int((h >> 16) & 0xFF));
}

// The clock time is read as UTC, so neither the time zone nor the summer time of the machine
// shifts the expected keys. The result is a double because plot keys are doubles.
double clockSeconds(int y, int m, int d, int h, int min) {
    return double(QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC).toSecsSinceEpoch());
}

class ExploreTotals : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<TFakeExploreDialogs> dialogs = std::make_shared<TFakeExploreDialogs>();
    QPointer<TExploreForm> form;

    void TearDown() override {
        if (form) {
            // Marked as saved first, then deleted; the delete also turns the QPointer null.
            form->MarkSaved();
            delete form;
        }
    }

    // There is no SetUp(): each test opens the registrations it needs. The panel returned is the
    // form's own and is valid until TearDown() deletes the form.
    TTotalsPanel* open(TRegistrations registrations) {
        TExploreContext context;
        context.SeriesColour = colourOf;
        context.RegistrationsFolder = [this] { return dir.path(); };
        context.Dialogs = dialogs;
        form = new TExploreForm(context);
        form->SetData(std::move(registrations));
        form->SetPyraloSerial("PY-0012345");
        // Fixes the number format, so that texts such as "24,000.00" do not depend on the
        // machine's settings.
        form->Totals->SetLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        form->show();
        // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
        // function that returns a pointer.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form));
        return form->Totals;
    }

    // Reads the text the model gives for display, after rounding and in the panel's locale, rather
    // than the number behind it.
    static QString cell(TTotalsPanel* p, int row, int col) {
        return p->tvTotals->model()->index(row, col).data().toString();
    }
    static int rows(TTotalsPanel* p) { return p->tvTotals->model()->rowCount(); }

    void clickRegistration(int row) {
        // The rectangle is in viewport coordinates, so the click below goes to the viewport and
        // not to the table around it.
        const QRect r = form->lbRegistrations->visualItemRect(form->lbRegistrations->item(row, 1));
        QTest::mouseClick(form->lbRegistrations->viewport(), Qt::LeftButton, {}, r.center());
    }

    // Lets a Python script read the workbook back, so the check does not rest on the program's own
    // writer. The script prints an array with one object per sheet, each with its name and its
    // cells; a cell is an array with the value first.
    QJsonArray readXlsx(const QString& file) {
        QProcess p;
        p.start("/usr/bin/python3",
                {QStringLiteral(PYRALO_TEST_TOOLS "/read_xlsx_openpyxl.py"), file});
        // The exit code is looked at only once the script has finished within 60 s. A failure is
        // recorded but does not stop the test.
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            ADD_FAILURE() << p.readAllStandardError().toStdString();
        // Output that is not JSON gives an empty array, so the callers' checks on the number of
        // sheets fail as well.
        return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    }
};

TEST_F(ExploreTotals, TheChoiceChangesTheRowsAndTheTableFollowsThePlottedRegistration) {
    TTotalsPanel* p = open(TwoDays());
    ASSERT_TRUE(p->isVisible());
    EXPECT_GT(p->geometry().left(), form->Chart->geometry().right()) << "beside the plot";

    // Per day at first: one day of 24,000 Wh/m2, all of it with data.
    EXPECT_TRUE(p->rbDay->isChecked());
    ASSERT_EQ(rows(p), 1);
    EXPECT_EQ(p->tvTotals->model()->headerData(1, Qt::Horizontal).toString(),
              "Analog sensor\nWh/m2");
    EXPECT_EQ(p->tvTotals->model()->headerData(2, Qt::Horizontal).toString(), "Share");
    EXPECT_EQ(cell(p, 0, 0), "2026-03-01");
    EXPECT_EQ(cell(p, 0, 1), "24,000.00");
    // The share is the part of the period that has data: 24 of 24 hours here.
    EXPECT_EQ(cell(p, 0, 2), "100.0 %");
    EXPECT_TRUE(p->lblTotalsNotes->isVisible());
    EXPECT_TRUE(p->lblTotalsNotes->text().startsWith("Temperature sensor has no integral unit"))
        << p->lblTotalsNotes->text().toStdString();

    // The mouse picks hours: 24 rows of 1,000 Wh/m2.
    QTest::mouseClick(p->rbHour, Qt::LeftButton);
    EXPECT_TRUE(p->rbHour->isChecked());
    ASSERT_EQ(rows(p), 24);
    EXPECT_EQ(cell(p, 0, 0), "2026-03-01 00:00");
    EXPECT_EQ(cell(p, 23, 0), "2026-03-01 23:00");
    EXPECT_EQ(cell(p, 17, 1), "1,000.00");

    // Alt+O picks months: March has 31 days, so one day of data is 3.2 % of it.
    form->activateWindow();
    // Shortcuts are only matched in the active window, so the key must wait until the form is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    // A mnemonic presses its button visibly and clicks it a moment later.
    QTest::keyClick(form, Qt::Key_O, Qt::AltModifier);
    // Checks again and again for up to 3 s and goes on as soon as the button is checked.
    EXPECT_TRUE(QTest::qWaitFor([&] { return p->rbMonth->isChecked(); }, 3000));
    ASSERT_EQ(rows(p), 1);
    EXPECT_EQ(cell(p, 0, 0), "2026-03");
    EXPECT_EQ(cell(p, 0, 1), "24,000.00");
    EXPECT_EQ(cell(p, 0, 2), "3.2 %");

    // The second registration clicked in the list: smart sensor 1, six hours of
    // 500 W/m2, 6 of March's 744 hours.
    clickRegistration(1);
    ASSERT_EQ(form->lbRegistrations->currentRow(), 1);
    ASSERT_EQ(rows(p), 1);
    EXPECT_EQ(p->tvTotals->model()->headerData(1, Qt::Horizontal).toString(),
              "Smart sensor 1\nWh/m2");
    EXPECT_EQ(cell(p, 0, 1), "3,000.00");
    EXPECT_EQ(cell(p, 0, 2), "0.8 %");
    // The note belonged to the temperature sensor of the first registration, and it goes with it.
    EXPECT_FALSE(p->lblTotalsNotes->isVisible());

    // The arrow keys move the choice back to days.
    p->rbMonth->setFocus();
    // In a group of radio buttons an arrow key checks the neighbour at once, so no click or space
    // bar is needed.
    QTest::keyClick(p->rbMonth, Qt::Key_Left);
    EXPECT_TRUE(p->rbDay->isChecked());
    EXPECT_EQ(cell(p, 0, 0), "2026-03-02");
    // The same six hours are now measured against one day: 6 of 24.
    EXPECT_EQ(cell(p, 0, 2), "25.0 %");

    // Numbers in the user's way.
    p->SetLocale(QLocale(QLocale::German, QLocale::Germany));
    // The table is rewritten as soon as the locale changes, without a new choice of period: point
    // and comma change places.
    EXPECT_EQ(cell(p, 0, 1), "3.000,00");
    EXPECT_EQ(cell(p, 0, 2), "25,0 %");
}

TEST_F(ExploreTotals, TheBarsShowEachPeriodsTotalInTheChannelsColour) {
    // The analog sensor and the pulse input: two units, two value axes.
    TRegistration both = Registration(smAnalog | smPulse, Clock(2026, 3, 1, 0, 0, 0), 3600,
                                      {Rec(0, 0, 20000), Pulse(7)});
    // Hour 0 is already in the list above, with 7 pulses in place of the 0 this loop would give
    // it, so every hour has a bar that can be seen.
    for (int h = 1; h < 24; ++h) {
        both.Samples.push_back(Rec(0, 0, 20000));
        both.Samples.push_back(Pulse(uint64_t(h)));
    }
    // A unit that counts per 3600 s: an average of 200 held for one hour gives 200 x 3600 / 3600 =
    // 200 Wh/m2. The pulse input gets no such unit and is still totalled, as a plain count.
    SetIntegral(both, stAnalog, "Wh/m2", 3600);
    TTotalsPanel* p = open({both});
    QTest::mouseClick(p->rbHour, Qt::LeftButton);

    ASSERT_EQ(p->BarChart->plottableCount(), 2);
    auto* analog = qobject_cast<QCPBars*>(p->BarChart->plottable(0));
    auto* pulses = qobject_cast<QCPBars*>(p->BarChart->plottable(1));
    // Both casts must succeed before the pointers are used; a cast gives null if the plottable is
    // not a bar chart.
    ASSERT_TRUE(analog && pulses);
    EXPECT_EQ(analog->name(), "Analog sensor");
    EXPECT_EQ(analog->brush().color(), colourOf("btnAnalogAvg"));
    EXPECT_EQ(pulses->brush().color(), colourOf("btnPulse"));
    ASSERT_EQ(analog->data()->size(), 24);
    // Each bar stands in the middle of its hour: 200 Wh/m2, and the hour's pulses.
    EXPECT_EQ(analog->data()->at(0)->key, clockSeconds(2026, 3, 1, 0, 30));
    EXPECT_EQ(analog->data()->at(0)->value, 200);
    EXPECT_EQ(pulses->data()->at(0)->value, 7);
    EXPECT_EQ(pulses->data()->at(5)->key, clockSeconds(2026, 3, 1, 5, 30));
    EXPECT_EQ(pulses->data()->at(5)->value, 5);
    // The first unit takes the left axis and the second the right one, so 200 Wh/m2 and 7 pulses
    // each have a scale of their own.
    EXPECT_EQ(analog->valueAxis(), p->BarChart->yAxis);
    EXPECT_EQ(p->BarChart->yAxis->label(), "Wh/m2");
    EXPECT_EQ(pulses->valueAxis(), p->BarChart->yAxis2);
    EXPECT_TRUE(p->BarChart->yAxis2->visible());
    EXPECT_EQ(p->BarChart->yAxis2->label(), "pulses");

    // Per day one bar each: 24 x 200 Wh/m2 and 7 + 1 + 2 + ... + 23 pulses.
    QTest::mouseClick(p->rbDay, Qt::LeftButton);
    // The plottables are looked up again after the choice has changed; the pointers from the
    // hourly chart are not used any further.
    analog = qobject_cast<QCPBars*>(p->BarChart->plottable(0));
    ASSERT_TRUE(analog);
    ASSERT_EQ(analog->data()->size(), 1);
    // The bar of a day stands at noon, the middle of its period.
    EXPECT_EQ(analog->data()->at(0)->key, clockSeconds(2026, 3, 1, 12, 0));
    EXPECT_EQ(analog->data()->at(0)->value, 4800);
    // 1 + 2 + ... + 23 is 23 x 24 / 2 = 276, and hour 0 adds its 7, which makes 283.
    EXPECT_EQ(qobject_cast<QCPBars*>(p->BarChart->plottable(1))->data()->at(0)->value, 7 + 276);
}

TEST_F(ExploreTotals, TooManyPeriodsForBarsAreDrawnAsStepLinesOfTheSameTotals) {
    // 300 days of 100 W/m2 in hourly steps from 1 January 2025: 2,400 Wh/m2 a day.
    TRegistration long_ = Registration(smAnalog, Clock(2025, 1, 1, 0, 0, 0), 3600,
                                       std::vector<TSampleData>(300 * 24, Rec(9000, 11000, 10000)));
    // With the time base of an hour, 24 steps of 100 W/m2 add up to 2,400 Wh/m2 for each day.
    SetIntegral(long_, stAnalog, "Wh/m2", 3600);
    TTotalsPanel* p = open({long_});
    ASSERT_EQ(rows(p), 300);
    ASSERT_EQ(p->BarChart->plottableCount(), 1);
    auto* steps = qobject_cast<QCPGraph*>(p->BarChart->plottable(0));
    // The cast is null if the chart still draws bars, and the checks below would then have nothing
    // to read.
    ASSERT_TRUE(steps) << "a step line, not 300 bars";
    EXPECT_EQ(steps->name(), "Analog sensor");
    EXPECT_EQ(steps->lineStyle(), QCPGraph::lsStepLeft);
    EXPECT_EQ(steps->pen().color(), colourOf("btnAnalogAvg"));
    // A level from each day's start; the last one ends at the end of its day.
    ASSERT_EQ(steps->data()->size(), 301);
    EXPECT_EQ(steps->data()->at(0)->key, clockSeconds(2025, 1, 1, 0, 0));
    EXPECT_EQ(steps->data()->at(0)->value, 2400);
    // Index 299 is the 300th day: January to September 2025 have 273 days, and 27 more lead to 27
    // October.
    EXPECT_EQ(steps->data()->at(299)->key, clockSeconds(2025, 10, 27, 0, 0));
    EXPECT_EQ(steps->data()->at(299)->value, 2400);
    EXPECT_EQ(steps->data()->at(300)->key, clockSeconds(2025, 10, 28, 0, 0));
    // 300 levels take 301 points. The last one marks only where the final day ends and has no
    // value of its own.
    EXPECT_TRUE(std::isnan(steps->data()->at(300)->value));

    // Per month ten bars again: 31 x 2,400 Wh/m2 for January.
    QTest::mouseClick(p->rbMonth, Qt::LeftButton);
    ASSERT_EQ(p->BarChart->plottableCount(), 1);
    auto* bars = qobject_cast<QCPBars*>(p->BarChart->plottable(0));
    ASSERT_TRUE(bars);
    // 300 days reach from January into October, so there are ten months, the last one not full.
    ASSERT_EQ(bars->data()->size(), 10);
    // The total is 74,400 Wh/m2, compared exactly, as are the other totals here.
    EXPECT_EQ(bars->data()->at(0)->value, 31 * 2400);
}

TEST_F(ExploreTotals, ExportTotalsWritesWhatTheTableShows) {
    TTotalsPanel* p = open(TwoDays());
    const QString file = dir.filePath("totals.csv");
    // The answer differs from the name the form suggests, totals-day.csv, so the file below shows
    // that the user's choice is what counts.
    dialogs->SaveAnswer = file;
    QTest::mouseClick(p->btnExportTotals, Qt::LeftButton);
    // The list is indexed next, so it must hold its one request.
    ASSERT_EQ(dialogs->SaveRequests.size(), 1u);
    EXPECT_EQ(dialogs->SaveRequests[0].Title, "Export the totals");
    // The suggestion joins the folder from the context with the period chosen in the panel.
    EXPECT_EQ(dialogs->SaveRequests[0].FileName, dir.filePath("totals-day.csv"));
    EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join('\n').toStdString();
    ASSERT_EQ(dialogs->Informations.size(), 1);
    EXPECT_TRUE(dialogs->Informations[0].contains("totals.csv"))
        << dialogs->Informations[0].toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared byte for byte, line ends included. The file writes 24000.00 without the comma that
    // the table shows, because a comma separates the fields here.
    EXPECT_EQ(
        f.readAll(),
        QByteArray("Totals per day\r\n"
                   "Period,Analog sensor (Wh/m2),Analog sensor (Wh/m2) share (%)\r\n"
                   "2026-03-01,24000.00,100.00\r\n"
                   "\r\n"
                   "Note,Temperature sensor has no integral unit or no time base in its header; "
                   "it is left out of the totals.\r\n"
                   "\r\n"));
    EXPECT_TRUE(form->UnsavedData()) << "the registrations themselves are not saved by it";

    // A file in the way is replaced only on Yes.
    dialogs->Answer = TAnswer::No;
    QTest::mouseClick(p->rbHour, Qt::LeftButton);
    // The fake still answers with totals.csv, which exists by now, so the export has to ask before
    // it writes.
    QTest::mouseClick(p->btnExportTotals, Qt::LeftButton);
    EXPECT_EQ(dialogs->Questions.size(), 1);
    f.seek(0);
    EXPECT_TRUE(f.readAll().startsWith("Totals per day")) << "replaced after No";
}

TEST_F(ExploreTotals, ExportAddsTheTotalsOfTheWholeDownloadWhenTicked) {
    TTotalsPanel* p = open(TwoDays());
    // No period is given as long as the box is not ticked, and the export then leaves the totals
    // out.
    EXPECT_FALSE(p->ExportedPer());
    dialogs->SaveAnswer = dir.filePath("plain.xlsx");
    QTest::mouseClick(form->btnExport, Qt::LeftButton);
    ASSERT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join('\n').toStdString();
    EXPECT_EQ(readXlsx(dir.filePath("plain.xlsx")).size(), 2) << "no totals unless asked";

    // On its box: the check box is as wide as the panel, its text is not.
    QStyleOptionButton option;
    // Copies the check box's size and state into the option, from which the style works out where
    // the little square is drawn. The rectangle is in the check box's own coordinates and can be
    // clicked as it stands.
    option.initFrom(p->cbTotalsInExport);
    const QRect box =
        p->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, p->cbTotalsInExport);
    QTest::mouseClick(p->cbTotalsInExport, Qt::LeftButton, {}, box.center());
    ASSERT_TRUE(p->cbTotalsInExport->isChecked());
    dialogs->SaveAnswer = dir.filePath("with.xlsx");
    QTest::mouseClick(form->btnExport, Qt::LeftButton);
    ASSERT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join('\n').toStdString();
    const QJsonArray sheets = readXlsx(dir.filePath("with.xlsx"));
    // The totals add a third sheet after the two of the plain export. The next lines read
    // sheets[2], so the number must be right first.
    ASSERT_EQ(sheets.size(), 3);
    const QJsonObject totals = sheets[2].toObject();
    EXPECT_EQ(totals["name"].toString(), "Totals per day");
    // Both registrations, not only the one plotted: smart sensor 1, then the analog sensor.
    const QJsonObject c = totals["cells"].toObject();
    EXPECT_EQ(c["B3"].toArray()[0].toString(), "Smart sensor 1 (Wh/m2)");
    // Each channel takes two columns, the total and its share: B and C for the smart sensor, D and
    // E for the analog one. Row 3 holds the headings and each day has a row below.
    EXPECT_EQ(c["D3"].toArray()[0].toString(), "Analog sensor (Wh/m2)");
    EXPECT_EQ(c["D4"].toArray()[0].toDouble(), 24000);
    // Row 5 is 2 March, six hours of 500 W/m2. The analog sensor's day stands above it in row 4.
    EXPECT_EQ(c["B5"].toArray()[0].toDouble(), 3000);
    // The share is a number in percent, 6 of 24 hours, without the sign the table shows.
    EXPECT_EQ(c["C5"].toArray()[0].toDouble(), 25);
}

TEST_F(ExploreTotals, ARegistrationWithoutIntegralUnitsHasNothingToTotalAndSaysSo) {
    TTotalsPanel* p =
        open({Registration(smSmart0, Clock(2026, 3, 1, 0, 0, 0), 60, {Rec(1, 2, 3)})});
    // SetIntegral() was not called for this registration, so its only channel drops out and no
    // period gets a row.
    EXPECT_EQ(rows(p), 0);
    EXPECT_EQ(p->BarChart->plottableCount(), 0);
    // With no rows there is nothing to write, so the export cannot be started.
    EXPECT_FALSE(p->btnExportTotals->isEnabled());
    ASSERT_TRUE(p->lblTotalsNotes->isVisible());
    // The general sentence comes first, followed by a line that names the channel left out and
    // why.
    EXPECT_EQ(
        p->lblTotalsNotes->text(),
        "No channel plotted has an integral unit and a time base: there is nothing to total.\n"
        "Smart sensor 1 has no integral unit or no time base in its header; it is left out of the "
        "totals.");
}

} // namespace
