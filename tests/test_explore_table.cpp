// The explorer's registrations table with real mouse and key events: sorting by
// a heading, several rows selected (Ctrl, Shift, keys) and plotted on one time
// axis with no line across the gaps, the read-out, Home and the wheel across
// them, and the export dialog's three choices read back from the files.
#include "ExportDialog.h"
#include "FakeExploreDialogs.h"
#include "frmExplore.h"
#include "RegistrationFixtures.h"

#include <qcustomplot.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace pyralo;
using namespace pyralo::fixtures;
using namespace pyralo::test;

namespace {

// Indexes for the form's Series(), handed over through points(). They follow the order in which
// Rec() takes its values: minimum, maximum, average.
constexpr size_t Smart1Min = 0, Smart1Max = 1, Smart1Avg = 2;

// R0: smart sensor 1 and the pulse input, 10:00 every minute, 4 steps (averages 1..4).
// R1: smart sensor 1, 12:00 every 30 s, 2 steps (averages 10, 11).
// R2: smart sensor 1 and temperature, next day 00:00 every 10 min, 3 steps (averages 20..22).
TRegistrations ThreeRegistrations() {
    // A step is stored as one record per channel, one after the other, so r0 holds 8 records for
    // its 4 steps and r2 holds 6 for its 3.
    std::vector<TSampleData> r0, r1, r2;
    for (int i = 1; i <= 4; ++i) {
        // Rec() takes hundredths: i = 3 gives 300, which the plot and the read-out show as 3.00.
        r0.push_back(Rec(0, 1000, i * 100));
        // The pulse record comes after the sensor's record of the same step.
        // PartialRegistrationsAreMarked relies on that order when it takes off the last record.
        r0.push_back(Pulse(static_cast<uint64_t>(i)));
    }
    for (int i = 10; i <= 11; ++i)
        r1.push_back(Rec(0, 5000, i * 100));
    for (int i = 20; i <= 22; ++i) {
        r2.push_back(Rec(0, 5000, i * 100));
        r2.push_back(Rec(1500, 2500, 2000));
    }
    // Only the start and the step in seconds are given. The end the table shows follows from the
    // number of steps: 10:00 plus 4 steps of 60 s is 10:04.
    TRegistration a = Registration(smSmart0 | smPulse, Clock(2024, 5, 20, 10, 0, 0), 60, r0);
    SetText(a.Header.SensorInfo.Smart0.SensorModel, "SMP10");
    SetText(a.Header.SensorInfo.Pulse.PulseDescription, "kWh meter");
    TRegistration b = Registration(smSmart0, Clock(2024, 5, 20, 12, 0, 0), 30, r1);
    SetText(b.Header.SensorInfo.Smart0.SensorModel, "CMP3");
    TRegistration c = Registration(smSmart0 | smTemperature, Clock(2024, 5, 21, 0, 0, 0), 600, r2);
    SetText(c.Header.SensorInfo.Smart0.SensorModel, "SMP10");
    SetText(c.Header.SensorInfo.Temperature.SensorModel, "PT100");
    // The tests name the registrations by their position here, 0, 1 and 2, also after the table
    // has been sorted another way.
    return {a, b, c};
}

double Key(int day, int hour, int min, int sec = 0) {
    // Year and month are fixed to May 2024, so Key(21, 0, 30) is 00:30 on the 21st, the end of the
    // third registration.
    return PlotKey(EncodeDateTime(2024, 5, day, hour, min, sec, 0));
}

class ExploreTable : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<TFakeExploreDialogs> dialogs = std::make_shared<TFakeExploreDialogs>();
    // A QPointer turns null when the form is deleted, so open() and TearDown() can ask whether
    // there still is a form to delete.
    QPointer<TExploreForm> form;

    // Each test starts with the three registrations on screen. A test that needs others calls
    // open() again, which replaces this form.
    void SetUp() override { open(ThreeRegistrations()); }
    void TearDown() override {
        if (form) {
            form->MarkSaved();
            delete form;
        }
    }
    // May be called more than once in a test. The old form goes first, while the dialogs object
    // stays, so requests and errors it has recorded carry over to the new form.
    void open(TRegistrations registrations) {
        if (form) {
            form->MarkSaved();
            delete form;
        }
        TExploreContext context;
        context.Dialogs = dialogs;
        // The form keeps a function that reaches into the fixture. TearDown() deletes the form
        // before the fixture's members go, so dir is still there whenever the function is called.
        context.RegistrationsFolder = [this] { return dir.path(); };
        form = new TExploreForm(context);
        form->SetData(std::move(registrations));
        // A fixed size keeps the geometry alike from run to run: the click positions, the point
        // under the wheel and the number of pixel columns are all taken from the laid-out widgets.
        form->resize(1300, 760);
        form->show();
        // The mouse helpers need the positions of a window that is on screen. When this fails
        // inside SetUp(), gtest does not run the test's body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    }
    // The starts in the order the rows are shown, so this changes with sorting, while
    // SelectedRegistrations() keeps giving positions in the loaded data.
    QStringList startColumn() const {
        QStringList starts;
        for (int row = 0; row < form->lbRegistrations->rowCount(); ++row)
            starts << form->lbRegistrations->item(row, 0)->text();
        return starts;
    }
    void clickHeading(int column) {
        // The click lands in the middle of the section, away from its edges, where a press would
        // begin to resize the column instead of sorting by it. The section's viewport position
        // allows for horizontal scrolling.
        QHeaderView* header = form->lbRegistrations->horizontalHeader();
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                   header->height() / 2));
    }
    // The row is the one on screen, not the registration's index; the two agree only while the
    // table is in its loaded order. The click goes to the viewport because visualItemRect() gives
    // viewport coordinates.
    void clickRow(int row, Qt::KeyboardModifiers modifiers = {}) {
        QTableWidget* table = form->lbRegistrations;
        QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers,
                          table->visualItemRect(table->item(row, 1)).center());
    }
    // The points of a series as "key=value", NaN as "gap".
    std::vector<std::pair<double, double>> points(size_t series) const {
        std::vector<std::pair<double, double>> out;
        for (auto it = form->Series(series)->data()->constBegin();
             it != form->Series(series)->data()->constEnd(); ++it)
            out.emplace_back(it->key, it->value);
        return out;
    }
    // Runs a whole export without a window: both answers are laid down in the fake dialogs first,
    // because the button's handler asks for them before it returns. The scope's number is part of
    // the file name, so exports of different scopes in one test never meet each other's file.
    QString exportCsv(TExportScope scope) {
        dialogs->ExportAnswer = TExportOptions{scope};
        const QString file = dir.filePath(QStringLiteral("out%1.csv").arg(static_cast<int>(scope)));
        dialogs->SaveAnswer = file;
        form->btnExportClick();
        EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join('|').toStdString();
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromLatin1(f.readAll());
    }
};

// The data rows of a CSV export: their first field, block by block.
QStringList RowTimes(const QString& csv) {
    QStringList times;
    // True between a heading line that starts with "Time," and the next empty line. The heading
    // itself is not collected, since its branch only switches this on, and lines ahead of a
    // heading are passed over. Each block of the file switches it on afresh.
    bool rows = false;
    for (const QString& line : csv.split(QStringLiteral("\r\n"))) {
        if (line.startsWith(QLatin1String("Time,")))
            rows = true;
        else if (line.isEmpty())
            rows = false;
        else if (rows)
            times << line.section(QLatin1Char(','), 0, 0);
    }
    return times;
}

} // namespace

TEST_F(ExploreTable, RowsDescribeEachRegistration) {
    QTableWidget* t = form->lbRegistrations;
    ASSERT_EQ(t->rowCount(), 3);
    QStringList headings;
    for (int c = 0; c < t->columnCount(); ++c)
        headings << t->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headings, (QStringList{"Start", "End", "Duration", "Step", "Channels", "Steps"}));
    auto row = [&](int r) {
        QStringList cells;
        for (int c = 0; c < t->columnCount(); ++c)
            cells << t->item(r, c)->text();
        return cells;
    };
    // The last column counts time steps, not records: 8 records of two channels make 4 steps. The
    // duration is 4 x 60 s.
    EXPECT_EQ(row(0), (QStringList{"2024-05-20 10:00:00", "2024-05-20 10:04:00", "4 min 00 s",
                                   "1 min 00 s", "SMP10, kWh meter", "4"}));
    EXPECT_EQ(row(1), (QStringList{"2024-05-20 12:00:00", "2024-05-20 12:01:00", "1 min 00 s",
                                   "30 s", "CMP3", "2"}));
    // A start at exactly midnight is shown as the date alone, while the end at 00:30 has its time.
    EXPECT_EQ(row(2), (QStringList{"2024-05-21", "2024-05-21 00:30:00", "30 min 00 s",
                                   "10 min 00 s", "SMP10, PT100", "3"}));
}

TEST_F(ExploreTable, PartialRegistrationsAreMarked) {
    // The last one cut off by the download, the first cut inside a time step.
    TRegistrations raw = ThreeRegistrations();
    // Seven records are left for two channels: three whole steps, and the sensor's record of the
    // fourth without its pulse.
    raw[0].Samples.pop_back(); // the pulse record of step 4 is missing
    open(std::move(raw));
    // This concerns the last registration only. The first is marked because its records do not
    // fill whole steps, so the two rows carry the same "(partial)" but different tool tips.
    form->MarkLastPartial();
    QTableWidget* t = form->lbRegistrations;
    EXPECT_EQ(t->item(0, 0)->text(), "2024-05-20 10:00:00 (partial)");
    EXPECT_EQ(t->item(0, 5)->text(), "3") << "the incomplete step is left out";
    EXPECT_TRUE(t->item(0, 0)->toolTip().contains("inside a time step"))
        << t->item(0, 0)->toolTip().toStdString();
    // The registration in between is whole and must stay unmarked.
    EXPECT_EQ(t->item(1, 0)->text(), "2024-05-20 12:00:00");
    EXPECT_EQ(t->item(2, 0)->text(), "2024-05-21 (partial)");
    EXPECT_TRUE(t->item(2, 0)->toolTip().contains("download ended"))
        << t->item(2, 0)->toolTip().toStdString();
}

TEST_F(ExploreTable, HeadingClicksSortAndTheSelectionStaysWithItsRow) {
    clickRow(2); // the registration of the 21st
    // The 2 is the position in the loaded data. It has to stay 2 below while the row itself moves
    // to other places in the table.
    ASSERT_EQ(form->SelectedRegistrations(), std::vector<size_t>{2});
    struct TCase {
        int Column;
        QStringList Starts;
    };
    // The cases build on each other and must keep their order: a click on a new column sorts
    // upwards, a second click on the same column turns the order round. Columns 2 and 3 also show
    // that values are compared, not texts: as text "30 min 00 s" would come before "4 min 00 s",
    // and "1 min 00 s" before "30 s".
    const std::vector<TCase> cases = {
        {5, {"2024-05-20 12:00:00", "2024-05-21", "2024-05-20 10:00:00"}}, // steps 2, 3, 4
        {5, {"2024-05-20 10:00:00", "2024-05-21", "2024-05-20 12:00:00"}}, // again: the other way
        {2, {"2024-05-20 12:00:00", "2024-05-20 10:00:00", "2024-05-21"}}, // 1, 4, 30 min
        {3, {"2024-05-20 12:00:00", "2024-05-20 10:00:00", "2024-05-21"}}, // 30 s, 1 min, 10 min
        {0, {"2024-05-20 10:00:00", "2024-05-20 12:00:00", "2024-05-21"}},
        {0, {"2024-05-21", "2024-05-20 12:00:00", "2024-05-20 10:00:00"}},
    };
    for (const TCase& c : cases) {
        clickHeading(c.Column);
        EXPECT_EQ(startColumn(), c.Starts) << "column " << c.Column;
        EXPECT_EQ(form->SelectedRegistrations(), std::vector<size_t>{2}) << "column " << c.Column;
    }
    // The last two cases both click column 0, so the indicator ends there, pointing down.
    EXPECT_EQ(form->lbRegistrations->horizontalHeader()->sortIndicatorSection(), 0);
    EXPECT_EQ(form->lbRegistrations->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST_F(ExploreTable, CtrlAndShiftClicksAndKeysSelectSeveralAndThePlotFollows) {
    clickRow(0);
    clickRow(2, Qt::ControlModifier);
    // The registration at 12:00 lies between the two in time and in the table, and Ctrl must not
    // bring it in.
    EXPECT_EQ(form->SelectedRegistrations(), (std::vector<size_t>{0, 2}));
    // One time axis from the first start to the last end.
    EXPECT_DOUBLE_EQ(form->Chart->xAxis->range().lower, Key(20, 10, 0));
    EXPECT_DOUBLE_EQ(form->Chart->xAxis->range().upper, Key(21, 0, 30));
    // Each registration's steps, then a point without a value: no line across
    // the night between them, and nothing of the registration not selected.
    const auto avg = points(Smart1Avg);
    // Ten points: four steps, a closing point that repeats the last value at the end time, and a
    // NaN at that same time to break the line; then three steps and their closing point. No NaN
    // follows the last registration, as there is nothing after it to be cut off from.
    const std::vector<std::pair<double, double>> expected = {
        {Key(20, 10, 0), 1},  {Key(20, 10, 1), 2},   {Key(20, 10, 2), 3}, {Key(20, 10, 3), 4},
        {Key(20, 10, 4), 4},  {Key(20, 10, 4), NAN}, {Key(21, 0, 0), 20}, {Key(21, 0, 10), 21},
        {Key(21, 0, 20), 22}, {Key(21, 0, 30), 22}};
    // The loop below indexes the expected list by the size of the plotted one, so a difference in
    // size has to end the test here.
    ASSERT_EQ(avg.size(), expected.size());
    for (size_t i = 0; i < avg.size(); ++i) {
        EXPECT_DOUBLE_EQ(avg[i].first, expected[i].first) << i;
        // NaN is not equal to itself, so the gap needs its own check.
        if (std::isnan(expected[i].second))
            EXPECT_TRUE(std::isnan(avg[i].second)) << i;
        else
            EXPECT_DOUBLE_EQ(avg[i].second, expected[i].second) << i;
    }
    // The channels of both: the pulse of the first, the temperature of the second.
    EXPECT_TRUE(form->Series(21)->visible()) << "pulse input";
    EXPECT_TRUE(form->Series(15)->visible()) << "temperature";
    // Four steps and the closing point at 10:04 make five. The second registration has no pulse
    // input and adds neither points nor a gap.
    EXPECT_EQ(form->Series(21)->data()->size(), 5) << "the pulse input only where it was recorded";

    // Shift+click takes the rows between.
    clickRow(0);
    // The plain click before it drops the Ctrl selection and sets the row from which Shift counts,
    // so the range runs from row 0 to row 2.
    clickRow(2, Qt::ShiftModifier);
    EXPECT_EQ(form->SelectedRegistrations(), (std::vector<size_t>{0, 1, 2}));
    // The keys: a plain arrow selects one, Shift with an arrow extends.
    form->lbRegistrations->setFocus();
    // Row 2 was clicked last and is the current one, so Up lands on row 1 and drops the others.
    QTest::keyClick(form->lbRegistrations, Qt::Key_Up);
    EXPECT_EQ(form->SelectedRegistrations(), std::vector<size_t>{1});
    // Row 1 is now where the range starts, and Down with Shift extends it to row 2.
    QTest::keyClick(form->lbRegistrations, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(form->SelectedRegistrations(), (std::vector<size_t>{1, 2}));
    // The plot has followed the keys too: its axis now begins at the start of the second
    // registration.
    EXPECT_DOUBLE_EQ(form->Chart->xAxis->range().lower, Key(20, 12, 0));
}

TEST_F(ExploreTable, ReadoutHomeAndWheelWorkAcrossTheRegistrations) {
    clickRow(0);
    clickRow(2, Qt::ControlModifier);
    // The read-out names the registration under the mouse; nothing in the gap.
    EXPECT_TRUE(form->CursorText(Key(20, 10, 2, 30)).startsWith("2024-05-20 10:02:00"))
        << form->CursorText(Key(20, 10, 2, 30)).toStdString();
    // Values in the user's own number format, as the read-out gives them.
    const QLocale locale = QLocale::system();
    // 10:02:30 lies in the step from 10:02 to 10:03, the third, whose average is 3. The read-out
    // names a step by its start.
    EXPECT_TRUE(form->CursorText(Key(20, 10, 2, 30))
                    .contains("Smart sensor 1 Average: " + locale.toString(3.0, 'f', 2)));
    // 00:15 lies in the second step of the night, from 00:10 to 00:20, with the average 21.
    EXPECT_TRUE(form->CursorText(Key(21, 0, 15))
                    .contains("Smart sensor 1 Average: " + locale.toString(21.0, 'f', 2)));
    // 18:00 lies after the end at 10:04 and before the next start at midnight.
    EXPECT_TRUE(form->CursorText(Key(20, 18, 0)).isEmpty());
    // The keyboard's cursor steps from the last step of the first into the second.
    form->ShowCursorAt(Key(20, 10, 3, 30));
    // From the step at 10:03, the last one, a single move passes over the whole gap and the
    // registration that is not selected. Unlike the table, the read-out writes midnight out as
    // 00:00:00.
    form->MoveCursorBy(1);
    EXPECT_TRUE(form->lblCursor->toolTip().startsWith("2024-05-21 00:00:00"))
        << form->lblCursor->toolTip().toStdString();

    // The wheel zooms in at the mouse; Home shows both whole again.
    QCPAxisRect* rect = form->Chart->axisRect();
    // A tenth of the way in from the left: the axis spans 14.5 hours from 10:00, so the mouse
    // stands at about 11:27. Half the height keeps it inside the axis rectangle.
    const QPointF at(rect->left() + rect->width() * 0.1, rect->top() + rect->height() / 2.0);
    // An angle of 120 is one notch of a common wheel, turned away from the user.
    QWheelEvent wheel(at, form->Chart->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent() delivers the event before it returns, so the new range can be read straight
    // away.
    QCoreApplication::sendEvent(form->Chart, &wheel);
    const QCPRange zoomed = form->Chart->xAxis->range();
    EXPECT_LT(zoomed.size(), Key(21, 0, 30) - Key(20, 10, 0));
    // Zooming in around the mouse moves the lower end towards it, never out past the first start.
    EXPECT_GE(zoomed.lower, Key(20, 10, 0));
    form->Chart->setFocus();
    QTest::keyClick(form->Chart, Qt::Key_Home);
    EXPECT_DOUBLE_EQ(form->Chart->xAxis->range().lower, Key(20, 10, 0));
    EXPECT_DOUBLE_EQ(form->Chart->xAxis->range().upper, Key(21, 0, 30));
}

TEST_F(ExploreTable, DecimationKeepsEachRegistrationsExtremes) {
    // Two long registrations a day apart, each with one spike the columns must keep.
    std::vector<TSampleData> a, b;
    for (int i = 0; i < 20000; ++i) {
        // The four spikes sit at different steps: 4321 and 12345 in the first, 777 and the very
        // last, 19999, in the second. The last step is an edge case of its own, since the final
        // pixel column may be only partly filled. The values are hundredths again, so 99900 is
        // 999.0.
        a.push_back(Rec(i == 12345 ? -77700 : 0, i == 4321 ? 99900 : 100, 50));
        b.push_back(Rec(i == 777 ? -99900 : 0, i == 19999 ? 55500 : 100, 50));
    }
    // Replaces the form that SetUp() opened. 20,000 steps of 10 s last 2 days 7 h 33 min 20 s, so
    // the first runs until 07:33:20 on 3 May and the second begins at midnight on the 4th.
    open({Registration(smSmart0, Clock(2024, 5, 1, 0, 0, 0), 10, a),
          Registration(smSmart0, Clock(2024, 5, 4, 0, 0, 0), 10, b)});
    clickRow(0);
    clickRow(1, Qt::ControlModifier);
    const auto max = points(Smart1Max), min = points(Smart1Min);
    const int columns = form->Chart->axisRect()->width();
    // The bound grows with the plot's width: at 1000 pixels it is 8,000 points for both
    // registrations together.
    EXPECT_LT(max.size(), static_cast<size_t>(8 * columns)) << "decimated, not 40,000 points";
    // Gives the lowest and highest value with lo <= key < hi, and the number of NaN points on the
    // whole line, whatever the window.
    auto extremes = [](const std::vector<std::pair<double, double>>& line, double lo, double hi) {
        // Starting from the infinities, a window without points gives INFINITY and -INFINITY,
        // which match none of the expected numbers.
        double low = INFINITY, high = -INFINITY;
        int gaps = 0;
        for (const auto& [key, value] : line) {
            // Gaps are counted before the window is looked at, and they never reach the minimum
            // and maximum.
            if (std::isnan(value)) {
                ++gaps;
                continue;
            }
            if (key >= lo && key < hi) {
                low = std::min(low, value);
                high = std::max(high, value);
            }
        }
        return std::make_tuple(low, high, gaps);
    };
    // The split falls inside the first registration's last hours. Its spikes lie before it, at
    // 12:00:10 on the 1st and 10:17:30 on the 2nd, so what is left on the other side holds only
    // ordinary values of 0 and 1.
    const double day3 = PlotKey(EncodeDateTime(2024, 5, 3, 0, 0, 0, 0));
    EXPECT_EQ(std::get<1>(extremes(max, 0, day3)), 999.0);
    EXPECT_EQ(std::get<1>(extremes(max, day3, INFINITY)), 555.0);
    EXPECT_EQ(std::get<0>(extremes(min, 0, day3)), -777.0);
    EXPECT_EQ(std::get<0>(extremes(min, day3, INFINITY)), -999.0);
    EXPECT_EQ(std::get<2>(extremes(max, 0, INFINITY)), 1) << "one gap between the two";
}

TEST_F(ExploreTable, ExportDialogsThreeChoicesWriteTheirRows) {
    // Selection and view differ on purpose, so that each scope gives its own list of rows. For the
    // visible range a row counts by its own time: the one at 00:10 is inside the view, the one at
    // 00:20 is not, though its step began before 00:15.
    clickRow(0);
    clickRow(2, Qt::ControlModifier);
    // In view: from 10:01:30 on the 20th to 00:15 on the 21st.
    form->SetVisibleRange(Key(20, 10, 1, 30), Key(21, 0, 15));

    // Each row bears the end of its step, so the step from 10:00 is written as 10:01. All three
    // registrations are there, 4 + 2 + 3 rows, whatever is selected or in view.
    EXPECT_EQ(RowTimes(exportCsv(TExportScope::WholeDownload)),
              (QStringList{"2024-05-20 10:01:00", "2024-05-20 10:02:00", "2024-05-20 10:03:00",
                           "2024-05-20 10:04:00", "2024-05-20 12:00:30", "2024-05-20 12:01:00",
                           "2024-05-21 00:10:00", "2024-05-21 00:20:00", "2024-05-21 00:30:00"}));
    // back() must not be called on an empty list.
    ASSERT_FALSE(dialogs->ExportRequests.empty());
    const TExportChoices offered = dialogs->ExportRequests.back();
    EXPECT_EQ(offered.Registrations, 3);
    EXPECT_EQ(offered.Selected, 2);
    EXPECT_EQ(offered.VisibleFrom, "2024-05-20 10:01:30");
    EXPECT_EQ(offered.VisibleTo, "2024-05-21 00:15:00");

    // The two rows of the registration at 12:00 are gone, but the view cuts nothing off: 10:01 and
    // 00:20 are still written.
    EXPECT_EQ(RowTimes(exportCsv(TExportScope::SelectedRegistrations)),
              (QStringList{"2024-05-20 10:01:00", "2024-05-20 10:02:00", "2024-05-20 10:03:00",
                           "2024-05-20 10:04:00", "2024-05-21 00:10:00", "2024-05-21 00:20:00",
                           "2024-05-21 00:30:00"}));
    // The rows in view of the registrations in view: the one not selected is not.
    EXPECT_EQ(RowTimes(exportCsv(TExportScope::VisibleRange)),
              (QStringList{"2024-05-20 10:02:00", "2024-05-20 10:03:00", "2024-05-20 10:04:00",
                           "2024-05-21 00:10:00"}));
    // Cancelling the dialog writes nothing and asks for no file.
    const size_t asked = dialogs->SaveRequests.size();
    // An empty answer stands for a cancelled dialog. The handler must stop there, before the
    // question for a file name, so the number of save requests stays as it was.
    dialogs->ExportAnswer = std::nullopt;
    form->btnExportClick();
    EXPECT_EQ(dialogs->SaveRequests.size(), asked);
}

TEST(ExportDialog, ChoicesByMouseAndWhatCannotBeChosen) {
    TExportChoices choices;
    choices.Registrations = 3;
    choices.Selected = 2;
    choices.VisibleFrom = "2024-05-20 10:01:30";
    choices.VisibleTo = "2024-05-21 00:15:00";
    {
        TExportDialog dialog(choices);
        dialog.show();
        EXPECT_TRUE(dialog.rbWholeDownload->isChecked()) << "the whole download unless chosen";
        // The count comes from Selected, not from the 3 registrations of the download.
        EXPECT_EQ(dialog.rbSelectedRegistrations->text(),
                  "&Selected registrations (2 registrations)");
        EXPECT_TRUE(dialog.rbVisibleRange->text().contains(
            "from 2024-05-20 10:01:30 to 2024-05-21 00:15:00"));
        QTest::mouseClick(dialog.rbVisibleRange, Qt::LeftButton);
        EXPECT_EQ(dialog.Options().Scope, TExportScope::VisibleRange);
        QTest::mouseClick(dialog.rbSelectedRegistrations, Qt::LeftButton);
        EXPECT_EQ(dialog.Options().Scope, TExportScope::SelectedRegistrations);
        // The dialog is shown with show(), not run with exec(), so the test goes on by itself and
        // reads the outcome from result().
        QTest::mouseClick(dialog.Buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    {
        // Nothing selected and nothing plotted: only the whole download.
        choices.Selected = 0;
        // An empty start is enough to say that nothing is plotted; VisibleTo keeps its text from
        // the block above.
        choices.VisibleFrom.clear();
        // The scope asked for at the start cannot be chosen here, so the dialog has to fall back
        // to the whole download.
        choices.Initial.Scope = TExportScope::VisibleRange;
        TExportDialog dialog(choices);
        dialog.show();
        EXPECT_TRUE(dialog.rbWholeDownload->isChecked());
        // Neither click may move the choice, as both of these buttons stand for something that is
        // not there.
        QTest::mouseClick(dialog.rbSelectedRegistrations, Qt::LeftButton);
        QTest::mouseClick(dialog.rbVisibleRange, Qt::LeftButton);
        EXPECT_EQ(dialog.Options().Scope, TExportScope::WholeDownload);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
}

// The times onto the PC's clock: offered only with an offset read at the download,
// never ticked unless the user ticks it.
TEST(ExportDialog, ClockShiftOnlyWithAnOffsetAndOnlyWhenTicked) {
    // The label shows the correction, which is the offset with its sign turned: 3607 becomes -3607
    // s and -5 becomes +5 s. An offset of 0 and a missing one both disable the box, but with
    // different texts: in the first case there is nothing to shift, in the second nothing is
    // known.
    const struct {
        std::optional<int64_t> Offset;
        const char* Text;
        bool Enabled;
    } cases[] = {
        {3607, "Export times on the PC's &clock (-3607 s)", true},
        {-5, "Export times on the PC's &clock (+5 s)", true},
        {0, "Export times on the PC's &clock (0 s)", false},
        {std::nullopt,
         "Export times on the PC's &clock (its clock was not read with this download)", false},
    };
    for (const auto& c : cases) {
        TExportChoices choices;
        choices.Registrations = 1;
        choices.ClockOffset = c.Offset;
        TExportDialog dialog(choices);
        dialog.show();
        EXPECT_EQ(dialog.chkShiftClock->text(), c.Text);
        EXPECT_EQ(dialog.chkShiftClock->isEnabled(), c.Enabled) << c.Text;
        EXPECT_FALSE(dialog.chkShiftClock->isChecked()) << "off unless asked";
        EXPECT_FALSE(dialog.Options().ShiftClock);
        QTest::mouseClick(dialog.chkShiftClock, Qt::LeftButton);
        // A click on a disabled box does nothing, so after one click the option equals Enabled in
        // all four cases.
        EXPECT_EQ(dialog.Options().ShiftClock, c.Enabled) << c.Text;
        // The second click takes the tick off again where there was one and changes nothing on a
        // disabled box.
        QTest::mouseClick(dialog.chkShiftClock, Qt::LeftButton);
        EXPECT_FALSE(dialog.Options().ShiftClock);
    }
}
