// The data explorer window on the offscreen platform: listing, series and their
// colours, legend check boxes, Y-axis choices, zoom limits, the unsaved-data
// question, export, plot files and the shared geometry entry.
#include "FakeExploreDialogs.h"
#include "RegistrationFixtures.h"
#include "dmGlobalData.h"
#include "WaitFor.h"
#include "WindowFit.h"
#include "WindowFitter.h"
#include "frmExplore.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <set>

using namespace pyralo;
using namespace pyralo::fixtures;
using pyralo::test::TFakeExploreDialogs;

namespace {

// A distinct colour per preferences button, so a mix-up shows.
QColor colourOf(const QString& button) {
    // The low three bytes of the hash become red, green and blue: 0x123456 gives red 0x56, green
    // 0x34 and blue 0x12. The same name gives the same colour throughout a run, so tests can call
    // this again to get the expected colour.
    const size_t h = qHash(button);
    return QColor::fromRgb(int(h & 0xFF), int((h >> 8) & 0xFF), int((h >> 16) & 0xFF));
}

// Position of the series in ExplorerSeries(), which is also the index that Series() and
// LegendItem() take.
size_t seriesIndex(const char* name) {
    for (size_t i = 0; i < SeriesCount; ++i)
        if (QLatin1String(ExplorerSeries()[i].Name) == QLatin1String(name))
            return i;
    // An unknown name fails the test without stopping it, since a fatal check cannot be used in a
    // function that returns a value. Index 0 then keeps the caller inside the table.
    ADD_FAILURE() << name;
    return 0;
}

// The fixture behind the window tests. open() builds a form on registrations made in memory and
// shows it, with the fake dialogs in place of real message and file boxes: a test sets Answer or
// SaveAnswer beforehand and afterwards reads what was asked or reported. The settings live in a
// temporary folder, so the window geometry stored by one test does not reach the next, while forms
// within one test share it.
class ExploreForm : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<TFakeExploreDialogs> dialogs = std::make_shared<TFakeExploreDialogs>();
    std::unique_ptr<TGlobalData> globalData;
    // A closed explorer frees itself, so these are guarded pointers: TearDown deletes the forms
    // that are still there and passes over those already gone.
    std::vector<QPointer<TExploreForm>> forms;

    void SetUp() override {
        globalData = std::make_unique<TGlobalData>(dir.filePath("PYRALO.ini"), dir.filePath("service.ini"));
    }
    void TearDown() override {
        for (auto& form : forms)
            if (form) {
                // Marked saved first, since most tests leave the data unexported.
                form->MarkSaved();
                delete form;
            }
    }

    // The returned pointer is owned by the fixture or by the form itself once closed. A test that
    // closes the form and looks at it afterwards must keep it in a QPointer.
    TExploreForm* open(TRegistrations registrations, const QStringList& skipped = {}) {
        TExploreContext context;
        context.GlobalData = globalData.get();
        context.SeriesColour = colourOf;
        // The folder is asked for through a function that refers to the fixture; TearDown deletes
        // the remaining forms before dir goes.
        context.RegistrationsFolder = [this] { return dir.path(); };
        context.Dialogs = dialogs;
        auto* form = new TExploreForm(context);
        forms.emplace_back(form);
        // Data, serial number and calibration date are set before show(), so the first look at the
        // window already has them.
        form->SetData(std::move(registrations), skipped);
        form->SetPyraloSerial("PY-0012345");
        form->SetPyraloCalibrated("2023-09-18");
        form->show();
        return form;
    }

    // The window fitter has checked the real frame: it places the window no more.
    static bool placedForGood(TExploreForm* form) {
        // No fitter counts as settled too. The result is false when the wait runs out, so callers
        // assert on it.
        return pyralo::test::WaitFor([form] {
            const auto* fitter = form->findChild<TWindowFitter*>();
            return !fitter || fitter->Settled();
        });
    }

    // Smart sensor 1, temperature and pulse input, three one-minute steps.
    static TRegistration threeChannels(TClockDateTime start) {
        // The mask 0x00A1 has bits 0, 5 and 7 set: smart sensor 1, temperature and pulse input.
        // The records run step by step in that channel order, so nine records make three steps.
        // Rec takes minimum, maximum and average in hundredths: Rec(100, 300, 200) stands for
        // 1.00, 3.00 and 2.00.
        return Registration(0x00A1, start, 60,
                            {Rec(100, 300, 200), Rec(2000, 2200, 2100), Pulse(5),
                             Rec(150, 350, 250), Rec(2050, 2250, 2150), Pulse(0),
                             Rec(-100, 50, 0), Rec(1900, 2000, 1950), Pulse(12)});
    }
};

TEST_F(ExploreForm, ListsEveryRegistrationInDownloadOrderAndSelectsTheFirst) {
    const TClockDateTime later = Clock(2024, 5, 21, 10, 0, 0), earlier = Clock(2024, 5, 20, 0, 0, 0);
    // The later registration is passed first and must stay first, since the list is not sorted by
    // start here.
    TExploreForm* form = open({threeChannels(later), threeChannels(earlier)});
    ASSERT_EQ(form->lbRegistrations->rowCount(), 2);
    EXPECT_EQ(form->lbRegistrations->item(0, 0)->text(), "2024-05-21 10:00:00");
    // A start at midnight is listed as the date alone.
    EXPECT_EQ(form->lbRegistrations->item(1, 0)->text(), "2024-05-20");
    EXPECT_EQ(form->lbRegistrations->currentRow(), 0);
    EXPECT_EQ(form->windowTitle(), "Data explorer");
    EXPECT_TRUE(form->objectName().isEmpty());
    EXPECT_TRUE(form->UnsavedData());
}

TEST_F(ExploreForm, PlotsTheActiveChannelsAsStepLinesInThePreferenceColours) {
    TExploreForm* form = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    // Smart sensor 1 and temperature have three series each and the pulse input has one, which
    // makes seven for the three channels.
    const std::set<std::string> active{"Series1Min", "Series1Max", "Series1Avg", "Series6Min",
                                       "Series6Max", "Series6Avg", "Series8"};
    // All series are checked, not just the active ones, so a series shown without data or hidden
    // despite its data is found as well.
    for (size_t i = 0; i < SeriesCount; ++i) {
        const TSeriesDef& def = ExplorerSeries()[i];
        const bool shown = active.count(def.Name) > 0;
        EXPECT_EQ(form->Series(i)->visible(), shown) << def.Name;
        EXPECT_EQ(form->LegendItem(i)->isHidden(), !shown) << def.Name;
        EXPECT_EQ(form->Series(i)->pen().color(), colourOf(def.ColourButton)) << def.Name;
        EXPECT_EQ(form->LegendItem(i)->data(Qt::DecorationRole).value<QColor>(), colourOf(def.ColourButton))
            << def.Name << ": the swatch beside the legend text";
        EXPECT_EQ(form->LegendItem(i)->data(Qt::ForegroundRole), QVariant())
            << def.Name << ": text and check mark keep the palette's contrast";
        // Three axes are in use: pulses have their own, series marked RightAxis use the right one
        // and the rest the left one.
        QCPAxis* axis = def.Channel == stPulse ? form->PulseAxis : def.RightAxis ? form->Chart->yAxis2 : form->Chart->yAxis;
        EXPECT_EQ(form->Series(i)->valueAxis(), axis) << def.Name;
    }
    // Average of smart sensor 1: levels 2.00, 2.50, 0.00, closed at the end of the last step.
    const double begin = PlotKey(ClockDateTime2DateTime(Clock(2024, 5, 20, 10, 0, 0)));
    const auto data = form->Series(seriesIndex("Series1Avg"))->data();
    ASSERT_EQ(data->size(), 4);
    // Three steps give four points. Each level is placed at the start of its step, at 0, 60 and
    // 120 s, and the last level is repeated at 180 s so that the final step is drawn at its full
    // width.
    const std::vector<std::pair<double, double>> expected{{0, 2.0}, {60, 2.5}, {120, 0.0}, {180, 0.0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(data->at(i)->key - begin, expected[size_t(i)].first) << i;
        EXPECT_EQ(data->at(i)->value, expected[size_t(i)].second) << i;
    }
    // The pulse count is a level per step, not a running sum.
    const auto pulses = form->Series(seriesIndex("Series8"))->data();
    // The counts are 5, 0 and 12. A running sum would give 5 and 17 at the second and third points
    // instead of 0 and 12.
    ASSERT_EQ(pulses->size(), 4);
    EXPECT_EQ(pulses->at(1)->value, 0);
    EXPECT_EQ(pulses->at(2)->value, 12);
    EXPECT_EQ(form->Chart->xAxis->range().lower, begin);
    // Three steps of 60 s end 180 s after the start.
    EXPECT_EQ(form->Chart->xAxis->range().upper, begin + 180);
    EXPECT_EQ(form->Chart->yAxis2->label(), "°C");
    EXPECT_EQ(form->Chart->yAxis->label(), "W/m²");
    // Pulses (0..12) on their own axis, which is shown while they are.
    EXPECT_NE(form->PulseAxis, form->Chart->yAxis2);
    EXPECT_TRUE(form->PulseAxis->visible());
    EXPECT_EQ(form->PulseAxis->label(), "Pulses");
    EXPECT_LE(form->PulseAxis->range().lower, 0);
    EXPECT_GE(form->PulseAxis->range().upper, 12);
    // An upper limit from 12 to below 20 shows that the axis was fitted to the counts themselves.
    EXPECT_LT(form->PulseAxis->range().upper, 20);
    // The highest level of smart sensor 1 is 350 hundredths, or 3.5. Sharing a scale with the
    // count of 12 would push this limit well above 5.
    EXPECT_LT(form->Chart->yAxis->range().upper, 5) << "smart sensor 1 (0..3.5) not flattened by the counts";
    // Changing the check state from code reaches the form through the list's change signal, as
    // ticking the box by hand does.
    form->LegendItem(seriesIndex("Series8"))->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(form->PulseAxis->visible()) << "no pulse series shown: no pulse axis";
}

TEST_F(ExploreForm, LegendCheckBoxHidesASeriesUntilTheNextPlot) {
    TExploreForm* form = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    const size_t min = seriesIndex("Series1Min");
    form->LegendItem(min)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(form->Series(min)->visible());
    // The key is that of a point the hidden series still has, so the missing name comes from the
    // hiding and not from a lack of data.
    EXPECT_FALSE(form->CursorText(form->Series(min)->data()->at(0)->key).contains("Smart sensor 1 Minimum"));
    EXPECT_TRUE(form->Series(seriesIndex("Series1Max"))->visible());
    // Plotting the same registration again is enough to bring the series and its check mark back.
    form->lbRegistrationsClick();
    EXPECT_TRUE(form->Series(min)->visible());
    EXPECT_EQ(form->LegendItem(min)->checkState(), Qt::Checked);
}

TEST_F(ExploreForm, YAxisChoiceHoldsForLaterRegistrationsUntilAuto) {
    // The two registrations have very different levels: up to 3.5 in the first, and from 100.00 to
    // 900.00 in the second. A fixed scale of 0 to 100 plainly does not suit the second one, so it
    // can be told from an automatic scale.
    TExploreForm* form = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0)),
                               Registration(0x0001, Clock(2024, 5, 22, 0, 0, 0), 60,
                                            {Rec(10000, 90000, 50000), Rec(20000, 80000, 60000)})});
    form->cbYAxis->setCurrentText("100");
    // The text was set by code, so the handler for a choice is called explicitly.
    form->cbYAxisClick();
    form->lbRegistrations->selectRow(1);
    EXPECT_EQ(form->Chart->yAxis->range(), QCPRange(0, 100));
    // Index 0 is the automatic choice.
    form->cbYAxis->setCurrentIndex(0);
    form->cbYAxisClick();
    // Automatic: every level of the visible data fits.
    EXPECT_LE(form->Chart->yAxis->range().lower, 100.0);
    // The largest maximum is 90000 hundredths, or 900.00, and the smallest minimum 10000, or
    // 100.00; both must lie inside the range.
    EXPECT_GE(form->Chart->yAxis->range().upper, 900.0);
}

TEST_F(ExploreForm, TemperatureOnlyLeavesTheLeftAxisUnusedAndRegistrationWithoutSamplesClearsThePlot) {
    // The mask 0x0020 is bit 5 alone, the temperature. The second registration has a start and an
    // interval but no records.
    TExploreForm* form = open({Registration(0x0020, Clock(2024, 5, 20, 10, 0, 0), 60,
                                            {Rec(2000, 2200, 2100), Rec(2100, 2300, 2200)}),
                               Registration(0x0001, Clock(2024, 5, 23, 0, 0, 0), 60)});
    for (size_t i = 0; i < SeriesCount; ++i)
        EXPECT_EQ(form->Series(i)->visible(), ExplorerSeries()[i].Channel == stTemperature) << i;
    // The temperatures run from 2000 to 2300 hundredths, so 20.0 and 23.0 must both be on the
    // right axis.
    EXPECT_LE(form->Chart->yAxis2->range().lower, 20.0);
    EXPECT_GE(form->Chart->yAxis2->range().upper, 23.0);

    // Going from a plotted registration to an empty one shows that the old points are removed and
    // not left standing.
    form->lbRegistrations->selectRow(1);
    for (size_t i = 0; i < SeriesCount; ++i)
        EXPECT_TRUE(form->Series(i)->data()->isEmpty()) << i;
    const double begin = PlotKey(ClockDateTime2DateTime(Clock(2024, 5, 23, 0, 0, 0)));
    // With no data to give a range, the time axis still has to include the start of the selected
    // registration.
    EXPECT_TRUE(form->Chart->xAxis->range().contains(begin));
}

TEST_F(ExploreForm, ZoomAndPanStayInsideTheDataAndDoubleClickRangeResets) {
    // A long registration with one spike: decimated, never a point per sample.
    std::vector<TSampleData> records(200000, Rec(0, 0, 0));
    // One average of 99900 hundredths, 999.0 in the plot, among zeros. Thinning by taking every
    // n-th sample could miss it.
    records[123456] = Rec(0, 0, 99900);
    TExploreForm* form = open({Registration(0x0001, Clock(2024, 1, 1, 0, 0, 0), 60, records)});
    const size_t avg = seriesIndex("Series1Avg");
    const double begin = form->Chart->xAxis->range().lower, end = form->Chart->xAxis->range().upper;
    EXPECT_EQ(end - begin, 200000 * 60.0);
    const auto whole = form->Series(avg)->data();
    // The limit follows the chart's width and not the number of samples: at most about four points
    // for each pixel column.
    EXPECT_LT(whole->size(), 4 * form->Chart->axisRect()->width() + 2);
    bool spike = false;
    for (auto it = whole->constBegin(); it != whole->constEnd(); ++it)
        spike = spike || it->value == 999.0;
    EXPECT_TRUE(spike) << "the one-step spike survives the decimation";

    // The range asked for is 11000 s wide. It is moved to begin at the data's start with its width
    // kept, instead of being cut to the 6000 s that lie inside.
    form->SetVisibleRange(begin - 5000, begin + 6000); // panned past the start
    EXPECT_EQ(form->Chart->xAxis->range().lower, begin);
    EXPECT_DOUBLE_EQ(form->Chart->xAxis->range().upper, begin + 11000);
    // 11000 s at 60 s a step is 183.3, so 184 steps are touched, and one point more closes the
    // last of them.
    EXPECT_EQ(form->Series(avg)->data()->size(), 184 + 1) << "zoomed in: every step of the range";
    // A range of 5 s is asked for. The width is held at 120 s, two steps, and the range is placed
    // against the end of the data.
    form->SetVisibleRange(end - 10, end - 5);
    EXPECT_EQ(form->Chart->xAxis->range().upper, end);
    EXPECT_DOUBLE_EQ(form->Chart->xAxis->range().size(), 120.0) << "zooming in stops at two steps";
    // Wider than the data on both sides: the result is the whole registration and nothing beyond
    // it.
    form->SetVisibleRange(begin - 1e9, end + 1e9);
    EXPECT_EQ(form->Chart->xAxis->range(), QCPRange(begin, end));
    // Zoomed in first, so that the reset has something to undo.
    form->SetVisibleRange(begin + 1000, begin + 2000);
    form->ResetView();
    EXPECT_EQ(form->Chart->xAxis->range(), QCPRange(begin, end));
}

// One answer to the unsaved-data question and whether the window is gone afterwards. The name ends
// up in the name of the test, so it has to be made of letters, digits or underscores.
struct CloseCase {
    const char* name;
    TAnswer answer;
    bool closes;
};

// Takes the whole ExploreForm fixture and adds the parameter, so open() and the fake dialogs work
// as in the other tests.
class ExploreFormClose : public ExploreForm, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ExploreFormClose, UnsavedDataAsksAndOnlyYesCloses) {
    // A guarded pointer, because on Yes the form is deleted during the test and the check below
    // asks just that.
    QPointer<TExploreForm> form = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    dialogs->Answer = GetParam().answer;
    form->btnCloseClick();
    // Deletion by deleteLater() waits for the event loop, which does not run here. Sending the
    // pending delete events carries it out at once; without this the form would still exist in the
    // Yes case.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Exactly one question, with this wording, whatever the answer is.
    ASSERT_EQ(dialogs->Questions, QStringList{"The registration was not yet saved, close anyway ?"});
    EXPECT_EQ(form.isNull(), GetParam().closes) << "a closed explorer frees itself";
}

// Gives three tests, the first ending in /Yes.
INSTANTIATE_TEST_SUITE_P(Answers, ExploreFormClose,
                         ::testing::Values(CloseCase{"Yes", TAnswer::Yes, true}, CloseCase{"No", TAnswer::No, false},
                                           CloseCase{"Cancel", TAnswer::Cancel, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExploreForm, SuccessfulExportWritesTheFileAndClosingThenAsksNothing) {
    QPointer<TExploreForm> form = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    const QString target = dir.filePath("download.csv");
    dialogs->SaveAnswer = target;
    form->btnExportClick();
    ASSERT_EQ(dialogs->SaveRequests.size(), 1u);
    // A reference into the list of requests: valid as long as no further save question is asked
    // while it is in use.
    const TFileRequest& request = dialogs->SaveRequests[0];
    EXPECT_EQ(request.Title, "Export this registration");
    EXPECT_EQ(request.Folder, dir.path());
    EXPECT_EQ(request.DefaultSuffix, "xls");
    // The file dialog does not ask about replacing a file; the explorer puts that question itself,
    // which the test with old.csv covers.
    EXPECT_FALSE(request.ConfirmOverwrite);
    EXPECT_TRUE(request.Filter.startsWith("Excel files (*.xls);;CSV files (*.csv)"));
    EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join("|").toStdString();
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray csv = file.readAll();
    // The first line names the start of the exported registration; the lines end in CR LF whatever
    // the platform.
    EXPECT_TRUE(csv.startsWith("Registration start date and time, 2024-05-20 10:00:00\r\n"));
    EXPECT_TRUE(csv.contains("PYRALO Serial                   , PY-0012345\r\n"));
    // The export clears the unsaved state, and the closing below depends on it.
    EXPECT_FALSE(form->UnsavedData());

    form->btnCloseClick();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // No question was recorded, so the form went without asking.
    EXPECT_TRUE(dialogs->Questions.isEmpty());
    EXPECT_TRUE(form.isNull());
}

TEST_F(ExploreForm, FailedOrCancelledExportKeepsTheDataUnsaved) {
    TExploreForm* form = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    // With no SaveAnswer set, the fake dialog behaves as if it had been cancelled: no file and no
    // error.
    form->btnExportClick(); // cancelled: no answer
    EXPECT_TRUE(form->UnsavedData());
    // The folder does not exist, so the file cannot be created and the export fails after a name
    // was given.
    dialogs->SaveAnswer = dir.filePath("no/such/folder/download.csv");
    form->btnExportClick();
    ASSERT_EQ(dialogs->Errors.size(), 1);
    EXPECT_TRUE(form->UnsavedData());
    dialogs->Answer = TAnswer::No;
    // The question comes up because neither attempt counted as saving, and No keeps the window.
    form->btnCloseClick();
    EXPECT_EQ(dialogs->Questions.size(), 1);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(ExploreForm, ExportRunsBehindAModalBusyDialogWhileTheWindowKeepsWorkingAndCannotClose) {
    // Enough steps that writing the workbook takes a noticeable while.
    std::vector<TSampleData> records;
    // Each pass adds one step as three records, in the channel order of the mask 0x00A1, so 60000
    // records in all.
    for (int step = 0; step < 20000; ++step) {
        records.push_back(Rec(step % 500, step % 700 + 100, step % 600));
        records.push_back(Rec(2000 + step % 50, 2100 + step % 50, 2050));
        records.push_back(Pulse(uint64_t(step % 13)));
    }
    QPointer<TExploreForm> form = open({Registration(0x00A1, Clock(2024, 5, 20, 10, 0, 0), 60, records)});
    const QString target = dir.filePath("long.xlsx");
    dialogs->SaveAnswer = target;

    // Filled in by the timer while the export runs and checked after it has returned.
    int ticksDuringExport = 0;
    bool busyShown = false, modal = false, closeRefused = false, escapeIgnored = false;
    QTimer timer;
    // An interval of 0 fires whenever the event loop gets round to it. btnExportClick() below
    // returns when the export is over, so ticks counted in between show that events were handled
    // meanwhile.
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Ticks before the export has begun or after it has ended do not count.
        if (!form || !form->Exporting())
            return;
        // The first tick makes the checks and the later ones are just counted. Without this, each
        // tick would try to close the window again.
        if (++ticksDuringExport > 1)
            return;
        auto* busy = form->findChild<QProgressDialog*>();
        // A failure here leaves just this handler, so the flags stay false and the checks after
        // the export fail as well.
        ASSERT_NE(busy, nullptr);
        // A minimum and maximum of 0 make QProgressDialog show a busy bar without a percentage.
        busyShown = busy->isVisible() && busy->labelText() == "Exporting..." && busy->minimum() == 0 &&
                    busy->maximum() == 0;
        modal = busy->windowModality() != Qt::NonModal && QApplication::activeModalWidget() == busy;
        // close() returns false when the window ignores the close event.
        closeRefused = !form->close();
        busy->reject(); // Escape
        escapeIgnored = busy->isVisible() && form->Exporting();
    });
    timer.start();
    form->btnExportClick();
    timer.stop();

    EXPECT_GT(ticksDuringExport, 0) << "the event loop runs while the file is written";
    EXPECT_TRUE(busyShown);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(closeRefused);
    EXPECT_TRUE(escapeIgnored) << "the busy dialog cannot be cancelled";
    EXPECT_TRUE(dialogs->Questions.isEmpty()) << "closing during the export asks nothing, it just waits";
    // Carries out pending deletions: a busy dialog waiting to be freed goes now, and a form that
    // had been closed after all would show up as null in the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(form.isNull());
    EXPECT_FALSE(form->Exporting());
    EXPECT_EQ(form->findChild<QProgressDialog*>(), nullptr);
    EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join("|").toStdString();
    EXPECT_FALSE(form->UnsavedData());
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // An .xlsx workbook is a ZIP archive, and those start with the letters PK.
    EXPECT_TRUE(file.read(2).startsWith("PK")) << "a complete workbook";
}

TEST_F(ExploreForm, SavesThePlotAsPngOrPdf) {
    TExploreForm* form = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    // The second name has its extension in capitals: the format is chosen by the extension
    // regardless of case.
    for (const char* name : {"plot.png", "plot.PDF"}) {
        dialogs->SaveAnswer = dir.filePath(name);
        form->btnSavePlotClick();
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const QByteArray head = file.read(8);
        // The content is checked by its leading signature, so a PNG picture saved under the name
        // of a PDF would be noticed.
        EXPECT_TRUE(QByteArray(name).endsWith("png") ? head.startsWith("\x89PNG") : head.startsWith("%PDF"))
            << name;
    }
    // The folder is missing, so writing fails. The count of 1 below also shows that the two
    // successful saves reported no error.
    dialogs->SaveAnswer = dir.filePath("missing/plot.png");
    form->btnSavePlotClick();
    EXPECT_EQ(dialogs->Errors.size(), 1);
}

TEST_F(ExploreForm, AllExplorersShareTheGeometryOfTheLastOneClosed) {
    TExploreForm* first = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    // Before the window manager has framed a first window its frame is guessed.
    EXPECT_EQ(first->size(), QSize(1426, 815).boundedTo(screen.shrunkBy(FrameAllowance)))
        << "the built-in size without a stored entry, on the screen with its frame";
    first->resize(760, 560);
    // Without this, close() would ask about the unsaved data and, depending on the answer, store
    // nothing.
    first->MarkSaved();
    first->close();
    QRect stored;
    // The entry is read back directly, so a fault in storing can be told from one in restoring,
    // which the second form tests.
    globalData->RecallFormSizePosition(QString(), stored);
    EXPECT_EQ(stored.size(), QSize(760, 560));
    TExploreForm* second = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    EXPECT_EQ(second->size(), QSize(760, 560));
}

// Shown at the top of the window, not in a box that comes back at every opening.
TEST_F(ExploreForm, SkippedItemsAndDecodeWarningsAreShownInTheWindow) {
    // Three channels and seven records: the last step is incomplete.
    TExploreForm* form =
        open({Registration(0x0023, Clock(2024, 5, 20, 10, 0, 0), 60,
                           {Rec(1, 1, 1), Rec(2, 2, 2), Rec(3, 3, 3), Rec(1, 1, 1), Rec(2, 2, 2), Rec(3, 3, 3),
                            Rec(1, 1, 1)})},
             {"sample item 9 before any header"});
    // The warnings must not appear in a message box as well.
    EXPECT_TRUE(dialogs->Warnings.isEmpty()) << dialogs->Warnings.join('|').toStdString();
    const QLabel* banner = form->lblDataWarnings;
    ASSERT_TRUE(banner->isVisible());
    // Skipped-items heading, the item, a blank line, the decoder's heading and its line.
    EXPECT_EQ(banner->text(), "Items of the download that were skipped:\nsample item 9 before any header\n\n"
                              "Data that could not be decoded:\n... and 1 more line (point here to see it)");
    EXPECT_TRUE(banner->toolTip().contains("ends with an incomplete time step")) << banner->toolTip().toStdString();
    // The chart's top edge is converted to the window's coordinates, since a widget's own geometry
    // is relative to its parent.
    EXPECT_LT(banner->geometry().bottom(), form->Chart->mapTo(form, QPoint(0, 0)).y())
        << "above the plot";
}

TEST_F(ExploreForm, WholeDataShowsNoWarningLine) {
    // The same mask as in the test before, with exactly three records: one whole step and nothing
    // left over.
    TExploreForm* form =
        open({Registration(0x0023, Clock(2024, 5, 20, 10, 0, 0), 60, {Rec(1, 1, 1), Rec(2, 2, 2), Rec(3, 3, 3)})});
    EXPECT_FALSE(form->lblDataWarnings->isVisible());
    EXPECT_TRUE(dialogs->Warnings.isEmpty());
}

// The real save dialog, answered with key presses: the chosen filter decides the
// extension of a name typed without one.
TEST(SaveDialog, TheChosenFilterDecidesTheExtensionOfATypedName) {
    // This test and the one for the open dialog use the real TWidgetExploreDialogs, so they need
    // no explorer window and no fixture.
    QTemporaryDir dir;
    pyralo::TWidgetExploreDialogs dialogs(nullptr);
    TFileRequest request;
    request.Title = "Export this registration";
    request.Folder = dir.path();
    request.Filter = "Excel files (*.xls);;CSV files (*.csv);;All files (*)";
    // Used where the filter names no extension of its own: "All files (*)" below turns "data" into
    // "data.xls".
    request.DefaultSuffix = "xls";
    request.ConfirmOverwrite = false;
    const std::pair<const char*, const char*> cases[] = {
        {"CSV files (*.csv)", "data.csv"}, {"Excel files (*.xls)", "data.xls"}, {"All files (*)", "data.xls"}};
    for (const auto& [filter, expected] : cases) {
        // SaveFileName() does not return until the dialog is answered, so the answer has to come
        // from a timer that fires inside the dialog's own event loop.
        QTimer answer;
        answer.setInterval(20);
        bool answered = false;
        // The filter is captured as a copy under the same name, because C++17 does not let a
        // lambda capture a structured binding directly.
        QObject::connect(&answer, &QTimer::timeout, [&, filter = filter] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // The timer keeps firing every 20 ms: it waits until the dialog is up and then answers
            // once, not again while the dialog is closing.
            if (!dialog || answered)
                return;
            answered = true;
            // The filter is chosen before the name is typed, as a user would who picks the file
            // type first.
            dialog->selectNameFilter(QString::fromLatin1(filter));
            // fileNameEdit is the object name Qt gives the name box in its own file dialog.
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            name->clear();
            QTest::keyClicks(name, "data");
            QTest::keyClick(name, Qt::Key_Return);
        });
        answer.start();
        const std::optional<QString> chosen = dialogs.SaveFileName(request);
        // Stopped before the next case, which starts a timer of its own.
        answer.stop();
        ASSERT_TRUE(chosen) << filter;
        EXPECT_EQ(*chosen, dir.filePath(QString::fromLatin1(expected))) << filter;
    }
}

} // namespace

// The first registration's start in plot keys, and whether a series has points.
TEST_F(ExploreForm, OneMouseClickOnARegistrationPlotsIt) {
    const TClockDateTime first = Clock(2024, 5, 20, 10, 0, 0), second = Clock(2024, 6, 2, 8, 30, 0);
    // The first and the third registration have the same start, so the current row is checked
    // along with the time axis.
    TExploreForm* form = open({threeChannels(first), threeChannels(second), threeChannels(first)});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    const size_t avg = seriesIndex("Series1Avg");
    // Begins with row 1, since row 0 is already plotted when the window opens and a click on it
    // would prove nothing.
    for (int row : {1, 0, 2}) {
        const QRect line =
            form->lbRegistrations->visualItemRect(form->lbRegistrations->item(row, 0));
        // An item view receives its mouse events on the viewport, and visualItemRect() gives
        // coordinates of the viewport too.
        QTest::mouseClick(form->lbRegistrations->viewport(), Qt::LeftButton, {}, line.center());
        const double start = PlotKey(ClockDateTime2DateTime(row == 1 ? second : first));
        EXPECT_EQ(form->lbRegistrations->currentRow(), row);
        EXPECT_EQ(form->Chart->xAxis->range().lower, start) << "row " << row << " after one click";
        // Each registration made by threeChannels() lasts 3 x 60 s.
        EXPECT_EQ(form->Chart->xAxis->range().upper, start + 180) << row;
        EXPECT_EQ(form->Series(avg)->data()->size(), 4) << row;
        EXPECT_TRUE(form->Series(avg)->visible()) << row;
        EXPECT_FALSE(form->LegendItem(avg)->isHidden()) << row;
    }
    // The keyboard moves the current row the same way.
    QTest::keyClick(form->lbRegistrations, Qt::Key_Up);
    EXPECT_EQ(form->Chart->xAxis->range().lower, PlotKey(ClockDateTime2DateTime(second)));
}

TEST_F(ExploreForm, CursorReadOutNeverWidensTheWindowAndFollowsThePlottedRegistration) {
    // Every channel recorded: the widest read-out there is.
    std::vector<TSampleData> step;
    // The mask 0x00FF has eight channels: seven with minimum, maximum and average, and the pulse
    // input. Large and negative values make the texts long.
    for (int c = 0; c < 7; ++c)
        step.push_back(Rec(-12345 - c, 98765 + c, 4321 + c));
    step.push_back(Pulse(123456789));
    std::vector<TSampleData> records;
    // Three equal steps of eight records each.
    for (int i = 0; i < 3; ++i)
        records.insert(records.end(), step.begin(), step.end());
    TExploreForm* form = open({Registration(0x00FF, Clock(2024, 5, 20, 10, 0, 0), 60, records),
                               threeChannels(Clock(2024, 6, 1, 0, 0, 0))});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    // A size past the offscreen screen: only once the window is placed for good,
    // or the check of its real frame fits it back in while the test looks.
    ASSERT_TRUE(placedForGood(form));
    form->resize(900, 500);
    QApplication::processEvents();
    // Taken after the pending layout events were handled, so that later differences come from the
    // read-out.
    const QSize before = form->size();
    const QRect plot = form->Chart->axisRect()->rect();
    // Two moves, the second one from a point already inside the plot to another.
    QTest::mouseMove(form->Chart, plot.center());
    QTest::mouseMove(form->Chart, plot.center() + QPoint(5, 0));
    QApplication::processEvents();
    // The tool tip holds the full read-out; the label may show a shortened one. The check also
    // makes certain that a long text was set, or the size checks below would pass without testing
    // anything.
    ASSERT_TRUE(form->lblCursor->toolTip().contains("Analog sensor Maximum")) << "the mouse reached the chart";
    EXPECT_EQ(form->size(), before);
    // A label that claimed the width of its whole text would raise the window's minimum width even
    // if the window had not grown yet.
    EXPECT_LE(form->minimumSizeHint().width(), before.width());
    EXPECT_LE(form->lblCursor->width(), before.width());
    EXPECT_TRUE(form->btnClose->geometry().right() < form->width()) << "OK stays inside the window";

    // Another registration: the old values go.
    const QRect line = form->lbRegistrations->visualItemRect(form->lbRegistrations->item(1, 0));
    QTest::mouseClick(form->lbRegistrations->viewport(), Qt::LeftButton, {}, line.center());
    // The second registration has no analog channel, so any "Analog" left over belongs to the
    // first one.
    EXPECT_FALSE(form->lblCursor->text().contains("Analog"));
    EXPECT_FALSE(form->lblCursor->toolTip().contains("Analog"));
}

TEST_F(ExploreForm, StoredGeometryLargerThanTheScreenIsFittedToIt) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Wider than the screen, and placed 40 and 30 pixels in from its corner, so both the size and
    // the position have to change.
    globalData->SaveFormSizePosition(QString(), QRect(screen.left() + 40, screen.top() + 30, 5000, 900));
    TExploreForm* form = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    EXPECT_LE(form->width(), screen.width());
    EXPECT_LE(form->height(), screen.height());
    EXPECT_TRUE(screen.contains(QRect(form->pos(), form->size()))) << "whole window on the screen";
}

// The last explorer was closed filling the screen: the next two open a step down
// and right each, smaller, instead of exactly over the first; all on the screen.
TEST_F(ExploreForm, ExplorersOverAFullScreenOneAreCascadedNotStacked) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The stored entry takes up the whole screen. A window moved down and right at that size would
    // stick out, so it has to become smaller as well.
    globalData->SaveFormSizePosition(QString(), screen);
    TExploreForm* first = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    TExploreForm* second = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    TExploreForm* third = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    EXPECT_GT(second->x(), first->x());
    EXPECT_GT(second->y(), first->y());
    EXPECT_GT(third->x(), second->x());
    EXPECT_GT(third->y(), second->y());
    // The frame is included here, not just the inner area of the window.
    for (TExploreForm* form : {first, second, third})
        EXPECT_TRUE(screen.contains(form->frameGeometry()));
}

// Closed maximised, the next explorer opens maximised, and keeps the size it had
// before for when it is restored.
TEST_F(ExploreForm, ClosedMaximisedOpensMaximised) {
    TExploreForm* first = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    // The size to be restored later; it must differ from the maximised one to be told apart.
    first->resize(500, 400);
    // Lets the resize take effect before the normal geometry is noted.
    QTest::qWait(20);
    const QRect normal(first->pos(), first->size());
    first->showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([first] { return first->isMaximized(); }));
    first->MarkSaved();
    first->close();
    const auto stored = globalData->RecallWindowState(QString());
    EXPECT_TRUE(stored.Maximized);
    // The size stored beside the flag is the one from before maximising, not that of the full
    // screen.
    EXPECT_EQ(stored.Width, normal.width());
    EXPECT_EQ(stored.Height, normal.height());
    TExploreForm* second = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    EXPECT_TRUE(second->isMaximized());
}

TEST(ExploreRulesGeometry, FitToScreenShrinksAndMovesInside) {
    const QRect screen(0, 0, 1366, 728);
    // Size is limited first, then the position. In the second case 5000 is cut to 1366, which
    // leaves 0 as the one possible x. In the third the right edge would be at 1700, so x becomes
    // 1366 - 800 = 566, and the bottom at 1000, so y becomes 728 - 600 = 128.
    struct Case {
        QRect In, Out;
    } cases[] = {
        {{100, 50, 800, 600}, {100, 50, 800, 600}},   // fits: unchanged
        {{20, 10, 5000, 600}, {0, 10, 1366, 600}},    // too wide
        {{900, 400, 800, 600}, {566, 128, 800, 600}}, // sticks out right and below
        {{-300, -50, 800, 600}, {0, 0, 800, 600}},    // left of and above the screen
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitToScreen(c.In, screen), c.Out) << c.In.x() << "," << c.In.y();
}

TEST(ExplorerPalette, NoStoredColourGivesDistinctHuesWithLighterMinAndMax) {
    // A set drops repeats: two channels with the same average hue would leave fewer than 8
    // entries.
    std::set<int> averageHues;
    for (size_t i = 0; i < SeriesCount; ++i) {
        const TSeriesDef& def = ExplorerSeries()[i];
        const QColor colour = DefaultSeriesColour(QString::fromLatin1(def.ColourButton));
        EXPECT_NE(colour, QColor(Qt::black)) << def.Name;
        EXPECT_LT(colour.lightness(), 235) << def.Name << ": readable on white";
        // The average is the reference of its channel: every other series of the same channel must
        // be lighter than it.
        if (def.Statistic == TStatistic::Avg) {
            averageHues.insert(colour.hue());
            for (size_t j = 0; j < SeriesCount; ++j) {
                if (ExplorerSeries()[j].Channel == def.Channel && j != i) {
                    EXPECT_GT(DefaultSeriesColour(QString::fromLatin1(ExplorerSeries()[j].ColourButton)).lightness(),
                              colour.lightness())
                        << ExplorerSeries()[j].Name << " lighter than " << def.Name;
                }
            }
        }
    }
    EXPECT_EQ(averageHues.size(), 8u) << "one hue per channel";
}

TEST_F(ExploreForm, CheckMarksStayVisibleOnADarkTheme) {
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Window, QColor(45, 45, 45));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    // Built here and not with open(), which would use its own colours and show the form before the
    // dark palette is set. No settings and no registrations folder are given.
    TExploreContext context;
    context.Dialogs = dialogs;
    context.SeriesColour = [](const QString&) { return QColor(Qt::black); }; // the worst stored choice
    auto* form = new TExploreForm(context);
    // Entered in the list by hand so that TearDown deletes this form too.
    forms.emplace_back(form);
    // Set before the data and before show(), so that the legend is drawn with it from the start.
    form->setPalette(dark);
    form->SetData({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    const size_t avg = seriesIndex("Series1Avg");
    // The check box area of the line: some pixels as light as the theme's text.
    const QRect line = form->Legend->visualItemRect(form->LegendItem(avg));
    // A piece at the left end of the line, as high as the line and 4 pixels wider than high, which
    // holds the check box.
    const QImage image = form->Legend->viewport()->grab(QRect(line.left(), line.top(), line.height() + 4, line.height()))
                             .toImage();
    int light = 0;
    // Each pixel with a lightness above 150 adds one. The theme's text is at 230, its backgrounds
    // at 30 and 45 and the series colour is black, so light pixels can come from the box and its
    // tick.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            light += QColor(image.pixel(x, y)).lightness() > 150;
    EXPECT_GT(light, 3) << "a tick that can be seen";
    // Unticking it by mouse still works.
    QTest::mouseClick(form->Legend->viewport(), Qt::LeftButton, {}, QPoint(line.left() + 10, line.center().y()));
    EXPECT_EQ(form->LegendItem(avg)->checkState(), Qt::Unchecked);
    EXPECT_FALSE(form->Series(avg)->visible());
}

// On the usual light theme the legend's check box is a light box with a dark tick,
// not a solid dark square (a transparent list background once made the style fill
// the box black, hiding the black tick).
TEST_F(ExploreForm, CheckMarksShowOnALightTheme) {
    TExploreForm* form = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    const QRect line = form->Legend->visualItemRect(form->LegendItem(seriesIndex("Series1Avg")));
    const QImage image = form->Legend->viewport()->grab(QRect(line.left(), line.top(), line.height() + 4, line.height()))
                             .toImage();
    // The dark pixels (box outline and tick) and the rectangle around them.
    QRect darkBounds;
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QColor(image.pixel(x, y)).lightness() < 100) {
                ++dark;
                darkBounds |= QRect(x, y, 1, 1);
            }
    ASSERT_GT(dark, 3) << "a box and a tick are drawn";
    // Share of the surrounding rectangle that is dark. The outline alone of a box of 13 x 13
    // pixels would be 48 of 169, about 0.28, and a tick adds some; a solid square gives 1.0.
    const double filled = double(dark) / (darkBounds.width() * darkBounds.height());
    EXPECT_LT(filled, 0.7) << "a solid dark square hides the tick (" << dark << " dark pixels in "
                           << darkBounds.width() << "x" << darkBounds.height() << ")";
}

TEST_F(ExploreForm, KeyboardZoomsPansAndFitsThePlotAndReachesExportAndSavePlot) {
    // 1000 steps of 60 s make 60000 s, which the key steps below divide without a remainder.
    std::vector<TSampleData> records(1000, Rec(0, 0, 0));
    TExploreForm* form = open({Registration(0x0001, Clock(2024, 1, 1, 0, 0, 0), 60, records)});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    const double begin = form->Chart->xAxis->range().lower, end = begin + 1000 * 60.0;
    ASSERT_EQ(form->Chart->xAxis->range().upper, end);
    form->activateWindow();
    // Key presses and shortcuts depend on the window being active, so this is waited for before
    // the focus is set.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    form->Chart->setFocus();

    // From 60000 s to 30000 s about the middle at 30000, so 15000 to 45000.
    QTest::keyClick(form->Chart, Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(form->Chart->xAxis->range().lower, begin + 15000) << "+ halves the view about its middle";
    EXPECT_DOUBLE_EQ(form->Chart->xAxis->range().upper, begin + 45000);
    // A quarter of the visible 30000 s is 7500, so the left edge goes from 15000 to 22500.
    QTest::keyClick(form->Chart, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(form->Chart->xAxis->range().lower, begin + 22500) << "right pans a quarter";
    // Two steps back: 22500 - 2 x 7500 = 7500. The third Left below would land exactly on the
    // start.
    QTest::keyClick(form->Chart, Qt::Key_Left);
    QTest::keyClick(form->Chart, Qt::Key_Left);
    EXPECT_DOUBLE_EQ(form->Chart->xAxis->range().lower, begin + 7500);
    QTest::keyClick(form->Chart, Qt::Key_Left);
    EXPECT_EQ(form->Chart->xAxis->range().lower, begin) << "not past the start";
    // Doubling the 30000 s in view gives the 60000 s of the registration, so nothing wider is left
    // to show.
    QTest::keyClick(form->Chart, Qt::Key_Minus);
    EXPECT_EQ(form->Chart->xAxis->range(), QCPRange(begin, end)) << "- zooms out to the whole";
    // Zoomed in twice, so that Home has to undo more than one step.
    QTest::keyClick(form->Chart, Qt::Key_Plus);
    QTest::keyClick(form->Chart, Qt::Key_Plus);
    QTest::keyClick(form->Chart, Qt::Key_Home);
    EXPECT_EQ(form->Chart->xAxis->range(), QCPRange(begin, end)) << "Home fits";
    // Escape, from the plot or the registration list, leaves the work window open.
    QTest::keyClick(form->Chart, Qt::Key_Escape);
    QTest::keyClick(form->lbRegistrations, Qt::Key_Escape);
    EXPECT_TRUE(form->isVisible()) << "Escape closed the explorer";

    // Ctrl+E and Ctrl+S open the export and save-plot questions (answered "cancel").
    QTest::keyClick(form->Chart, Qt::Key_E, Qt::ControlModifier);
    ASSERT_EQ(dialogs->SaveRequests.size(), 1u);
    EXPECT_EQ(dialogs->SaveRequests[0].Title, "Export this registration");
    QTest::keyClick(form->Chart, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(dialogs->SaveRequests.size(), 2u);
    EXPECT_EQ(dialogs->SaveRequests[1].Title, "Save plot");
    // Mnemonics on the buttons.
    EXPECT_EQ(form->btnExport->text(), "&Export...");
    EXPECT_EQ(form->btnSavePlot->text(), "&Save plot...");
}

TEST_F(ExploreForm, ExportAsksBeforeReplacingAFileOffersXlsxAndSaysWhereTheFileWent) {
    TExploreForm* form = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    const QString target = dir.filePath("old.csv");
    {
        // The inner block closes the file and with that writes its contents out before the export
        // looks at it.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("keep me");
    }
    dialogs->SaveAnswer = target;
    // The answer to the question about replacing the file; the file dialog itself still returns
    // the name.
    dialogs->Answer = TAnswer::No;
    QTest::mouseClick(form->btnExport, Qt::LeftButton);
    ASSERT_EQ(dialogs->Questions.size(), 1);
    EXPECT_TRUE(dialogs->Questions[0].contains(QDir::toNativeSeparators(target)));
    EXPECT_TRUE(dialogs->SaveRequests[0].Filter.contains("(*.xlsx)"));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "keep me") << "declined: untouched";
    // Closed because the same object is opened again below to read the new contents.
    file.close();
    EXPECT_TRUE(dialogs->Informations.isEmpty());
    EXPECT_TRUE(form->UnsavedData());

    dialogs->Answer = TAnswer::Yes;
    QTest::mouseClick(form->btnExport, Qt::LeftButton);
    // After Yes the old text is gone and the export stands in its place.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("Registration start date and time"));
    EXPECT_EQ(dialogs->Informations, QStringList{"Exported to " + QDir::toNativeSeparators(target) + "."});

    const QString plot = dir.filePath("plot.png");
    dialogs->SaveAnswer = plot;
    // plot.png does not exist yet, so this save tests the message about where the file went.
    QTest::mouseClick(form->btnSavePlot, Qt::LeftButton);
    EXPECT_EQ(dialogs->Informations.last(), "The plot was saved in " + QDir::toNativeSeparators(plot) + ".");
}

TEST_F(ExploreForm, AxesCarryTheRegistrationsUnitsAndFollowTheClickedRegistration) {
    // A copy with its own units in the header. The first registration is left as the fixture makes
    // it and shows the units W/m² and °C.
    TRegistration withUnits = threeChannels(Clock(2024, 5, 21, 10, 0, 0));
    SetText(withUnits.Header.UnitInfo[stSmart0].NormalUnit, "mV");
    SetText(withUnits.Header.UnitInfo[stTemperature].NormalUnit, "K");
    SetText(withUnits.Header.UnitInfo[stAnalog].NormalUnit, "V"); // not recorded: not shown
    TExploreForm* form = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0)), withUnits});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    EXPECT_EQ(form->Chart->yAxis->label(), "W/m²");
    EXPECT_EQ(form->Chart->yAxis2->label(), "°C");
    EXPECT_EQ(form->PulseAxis->label(), "Pulses");
    // Selected by mouse, so the labels have to change on the ordinary way to another registration.
    QTest::mouseClick(
        form->lbRegistrations->viewport(), Qt::LeftButton, {},
        form->lbRegistrations->visualItemRect(form->lbRegistrations->item(1, 0)).center());
    EXPECT_EQ(form->Chart->yAxis->label(), "mV");
    EXPECT_EQ(form->Chart->yAxis2->label(), "K");
    // The pulse axis has no unit taken from the header and keeps its label.
    EXPECT_EQ(form->PulseAxis->label(), "Pulses");
}

TEST_F(ExploreForm, EachExplorerOpensOffsetFromTheOpenOnesAndOnTheScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Small and near the top left corner, which leaves room to step down and right at every
    // opening.
    globalData->SaveFormSizePosition(QString(), QRect(screen.left() + 10, screen.top() + 10, 400, 300));
    TExploreForm* first = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    TExploreForm* second = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    TExploreForm* third = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    // The first explorer has no other to avoid and takes the stored place exactly.
    EXPECT_EQ(first->pos(), QPoint(screen.left() + 10, screen.top() + 10));
    EXPECT_GT(second->pos().x(), first->pos().x());
    EXPECT_GT(second->pos().y(), first->pos().y());
    EXPECT_GT(third->pos().x(), second->pos().x());
    EXPECT_GT(third->pos().y(), second->pos().y());
    // The offsets must not carry a window over the edge of the screen.
    for (TExploreForm* form : {first, second, third})
        EXPECT_TRUE(screen.contains(QRect(form->pos(), form->size())));
}

namespace {

// Every channel recorded, three one-minute steps: the widest read-out there is.
TRegistration everyChannel(TClockDateTime start) {
    std::vector<TSampleData> step;
    // Seven sensors with three values each, then the pulse count: the order of the bits in 0x00FF.
    // The values differ by channel, so the parts of the read-out can be told apart.
    for (int c = 0; c < 7; ++c)
        step.push_back(Rec(-12345 - c, 98765 + c, 4321 + c));
    step.push_back(Pulse(123456789));
    std::vector<TSampleData> records;
    for (int i = 0; i < 3; ++i)
        records.insert(records.end(), step.begin(), step.end());
    return Registration(0x00FF, start, 60, records);
}

// Compares the whole text and returns null when there is no such entry, which lets a test check
// for absence as well.
QAction* actionNamed(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// The legend's menu, opened as a right-click on Row opens it.
QMenu* rightClickLegend(TExploreForm* form, int row) {
    const QPoint at = form->Legend->visualItemRect(form->Legend->item(row)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at,
                            form->Legend->viewport()->mapToGlobal(at));
    // Sent straight to the viewport with a position in its own coordinates, and handled before the
    // call returns. The menu found afterwards is the active popup; the result is null if none
    // opened.
    QApplication::sendEvent(form->Legend->viewport(), &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

void clickMenu(QMenu* menu, const QString& text) {
    QAction* action = actionNamed(menu, text);
    // This leaves the helper but not the test; a missing entry shows up again in the caller's
    // check of the series.
    ASSERT_NE(action, nullptr) << text.toStdString();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

// Names of the visible series, to be compared with an expected set in one go. For each of them the
// legend's check mark is checked too; hidden series are not looked at here.
std::set<std::string> shownSeries(TExploreForm* form) {
    std::set<std::string> shown;
    for (size_t i = 0; i < SeriesCount; ++i)
        if (form->Series(i)->visible()) {
            shown.insert(ExplorerSeries()[i].Name);
            EXPECT_EQ(form->LegendItem(i)->checkState(), Qt::Checked) << ExplorerSeries()[i].Name;
        }
    return shown;
}

} // namespace

// Shortened to the room there is: whole parts, then an ellipsis; never a name cut
// in two. Only a line too short for the time cuts it, between words.
TEST(CursorReadoutLine, ElidedToWholeValuesWithAnEllipsis) {
    const QFontMetrics metrics(QApplication::font());
    const QString time = "2024-05-20 10:01:00", a = "Smart sensor 1 Minimum: 1.00",
                  b = "Smart sensor 1 Average: 1.50";
    const QString gap = "   ", ellipsis = QString(QChar(0x2026));
    // Parts are separated by three spaces, which is where the text may be shortened.
    const QString text = time + gap + a + gap + b;
    const auto width = [&](const QString& s) { return metrics.horizontalAdvance(s); };
    EXPECT_EQ(ElidedReadout(text, metrics, width(text)), text) << "fits: whole";
    // One pixel short of the whole: the last value goes entirely and the ellipsis takes its place,
    // though most of that value would have fitted.
    EXPECT_EQ(ElidedReadout(text, metrics, width(text) - 1), time + gap + a + gap + ellipsis);
    // Exactly wide enough for this shorter form, so it is kept; one pixel less below drops the
    // next value.
    EXPECT_EQ(ElidedReadout(text, metrics, width(time + gap + a + gap + ellipsis)),
              time + gap + a + gap + ellipsis);
    EXPECT_EQ(ElidedReadout(text, metrics, width(time + gap + a + gap + ellipsis) - 1),
              time + gap + ellipsis);
    // Too narrow for the gap of three spaces: the time stays whole with a single space before the
    // ellipsis.
    EXPECT_EQ(ElidedReadout(text, metrics, width(time + gap + ellipsis) - 1),
              time + " " + ellipsis);
    // Now the time itself is cut, between the date and the hour and not inside either.
    EXPECT_EQ(ElidedReadout(text, metrics, width(time + " " + ellipsis) - 1),
              "2024-05-20 " + ellipsis);
    // The ellipsis remains even where it does not fit.
    EXPECT_EQ(ElidedReadout(text, metrics, 1), ellipsis);
}

// The read-out has a line of its own between the plot and the buttons, shortened
// there; a vertical line marks its step in the plot; Shift+arrow keys move both.
TEST_F(ExploreForm, ReadOutOnItsOwnLineWithACursorLineThatTheKeyboardMoves) {
    TExploreForm* form = open(
        {everyChannel(Clock(2024, 5, 20, 10, 0, 0)), threeChannels(Clock(2024, 6, 1, 0, 0, 0))});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    ASSERT_TRUE(placedForGood(form)); // it grows past the offscreen screen below
    form->resize(1000, 600);
    QApplication::processEvents();
    EXPECT_FALSE(form->CursorLine->visible()) << "no read-out, no line";
    const double begin = PlotKey(ClockDateTime2DateTime(Clock(2024, 5, 20, 10, 0, 0)));
    // A point in the second step (10:01 to 10:02).
    const QPoint at(int(form->Chart->xAxis->coordToPixel(begin + 90)),
                    form->Chart->axisRect()->rect().center().y());
    // A first move next to the point, so that the second one is a movement within the plot.
    QTest::mouseMove(form->Chart, at - QPoint(3, 0));
    QTest::mouseMove(form->Chart, at);
    QApplication::processEvents();

    // The tool tip keeps the unshortened text, which serves as the reference for the label.
    const QString full = form->lblCursor->toolTip();
    ASSERT_TRUE(full.startsWith("2024-05-20 10:01:00")) << full.toStdString();
    const QString shown = form->lblCursor->text();
    const QString ellipsis = QString(QChar(0x2026));
    ASSERT_TRUE(shown.endsWith("   " + ellipsis)) << shown.toStdString();
    // Takes off the ellipsis but keeps the gap before it, so the comparison also shows that the
    // cut lies between two parts.
    const QString whole = shown.chopped(ellipsis.size());
    EXPECT_TRUE(full.startsWith(whole))
        << "the whole parts before the ellipsis: " << shown.toStdString();
    // The last part kept must end in a colon and a number, as in "Minimum: 1.00"; a name or number
    // cut in the middle would still pass the comparison above.
    EXPECT_TRUE(QRegularExpression(": -?[0-9.,]+$").match(whole.trimmed()).hasMatch())
        << "ends with a whole value: " << shown.toStdString();
    EXPECT_LE(form->lblCursor->fontMetrics().horizontalAdvance(shown),
              form->lblCursor->contentsRect().width());
    // Its own line: under the plot, above the buttons, the window's width.
    const QRect line = form->lblCursor->geometry();
    EXPECT_GE(line.top(), form->Chart->geometry().bottom());
    for (QPushButton* button : {form->btnSavePlot, form->btnExport, form->btnClose})
        EXPECT_LE(line.bottom(), button->geometry().top()) << button->text().toStdString();
    EXPECT_GT(line.width(), form->width() / 2);

    // The line at the start of that step, the time the read-out gives.
    EXPECT_TRUE(form->CursorLine->visible());
    // The mouse is at 90 s, but the line stands at 60 s, where the step begins.
    EXPECT_EQ(form->CursorLine->point1->key(), begin + 60);
    EXPECT_EQ(form->CursorLine->point2->key(), begin + 60);

    // A wider window shows more of it, re-shortened to the new width.
    form->resize(1300, 600);
    QApplication::processEvents();
    // The label is worked out again from the full text; a wider window could not bring back values
    // if just the shortened text were kept.
    EXPECT_GT(form->lblCursor->text().size(), shown.size());
    EXPECT_TRUE(full.startsWith(form->lblCursor->text().chopped(1)));

    // From the keyboard: Shift+Right and Shift+Left move a step; not past the end.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    form->Chart->setFocus();
    // From 60 to 120 s. With three steps this is the start of the last one, so the second
    // Shift+Right changes nothing.
    QTest::keyClick(form->Chart, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(form->CursorLine->point1->key(), begin + 120);
    EXPECT_TRUE(form->lblCursor->toolTip().startsWith("2024-05-20 10:02:00"));
    QTest::keyClick(form->Chart, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(form->CursorLine->point1->key(), begin + 120) << "the last step";
    // Two steps back, from 120 s to the first step at 0.
    QTest::keyClick(form->Chart, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(form->Chart, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(form->CursorLine->point1->key(), begin);
    EXPECT_EQ(form->Chart->xAxis->range(), QCPRange(begin, begin + 180)) << "Shift does not pan";

    // Another registration: read-out and line go.
    QTest::mouseClick(
        form->lbRegistrations->viewport(), Qt::LeftButton, {},
        form->lbRegistrations->visualItemRect(form->lbRegistrations->item(1, 0)).center());
    EXPECT_TRUE(form->lblCursor->text().isEmpty());
    EXPECT_FALSE(form->CursorLine->visible());
}

// A zoom rectangle fixes the value axes: the Y-axis box gives the range in
// effect, not "Auto"; Home, or choosing a scale, ends it.
TEST_F(ExploreForm, YAxisBoxShowsTheZoomedRangeInsteadOfAuto) {
    TExploreForm* form = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    ASSERT_EQ(form->cbYAxis->currentText(), "Auto");
    const QRect plot = form->Chart->axisRect()->rect();
    // The rectangle goes from a quarter of the plot to five eighths of it in both directions, so
    // it covers three eighths of the width and of the height.
    const QPoint from = plot.topLeft() + QPoint(plot.width() / 4, plot.height() / 4);
    const QPoint to = plot.center() + QPoint(plot.width() / 8, plot.height() / 8);
    // The zoom rectangle is drawn with the right button held down.
    QTest::mousePress(form->Chart, Qt::RightButton, {}, from);
    QTest::mouseMove(form->Chart, (from + to) / 2);
    QTest::mouseMove(form->Chart, to);
    QTest::mouseRelease(form->Chart, Qt::RightButton, {}, to);
    const QCPRange zoomed = form->Chart->yAxis->range();
    // The automatic range spans the levels from 0 to 3.5 and more; three eighths of it is well
    // below 3.0.
    ASSERT_LT(zoomed.size(), 3.0) << "the rectangle zoomed the left axis";
    EXPECT_TRUE(form->cbYAxis->currentText().startsWith("Zoomed: "))
        << form->cbYAxis->currentText().toStdString();
    EXPECT_NE(form->cbYAxis->currentText(), "Auto");
    // The zoomed line cannot be chosen; the choices stand as they were.
    const int zoomedRow = form->cbYAxis->currentIndex();
    // The zoomed range is an extra line after the regular choices, so its index equals their
    // number.
    EXPECT_EQ(zoomedRow, YAxisChoices().size());
    EXPECT_FALSE(form->cbYAxis->model()->flags(form->cbYAxis->model()->index(zoomedRow, 0)) &
                 Qt::ItemIsEnabled);

    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    QTest::keyClick(form->Chart, Qt::Key_Home);
    EXPECT_EQ(form->cbYAxis->currentText(), "Auto") << "the whole registration, automatic again";
    // The extra line is removed again as soon as the zoom ends.
    EXPECT_EQ(form->cbYAxis->count(), YAxisChoices().size());

    // Zoomed again, then a scale chosen with the keyboard: that scale holds.
    QTest::mousePress(form->Chart, Qt::RightButton, {}, from);
    QTest::mouseMove(form->Chart, to);
    QTest::mouseRelease(form->Chart, Qt::RightButton, {}, to);
    ASSERT_TRUE(form->cbYAxis->currentText().startsWith("Zoomed: "));
    form->cbYAxis->setFocus();
    // The zoomed line is the last one, so Up leads to the last regular choice, 5000.
    QTest::keyClick(form->cbYAxis, Qt::Key_Up);
    EXPECT_EQ(form->cbYAxis->currentText(), "5000");
    EXPECT_EQ(form->cbYAxis->count(), YAxisChoices().size());
    EXPECT_EQ(form->Chart->yAxis->range(), QCPRange(0, 5000));
}

// Tab reaches the plot and the legend, each shows that it has the focus, and
// their keys work there: Space in the legend, zoom keys on the plot.
TEST_F(ExploreForm, TabReachesThePlotAndTheLegendWhichShowTheirFocus) {
    TExploreForm* form = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    const QColor highlight = form->palette().color(QPalette::Highlight);
    // Draws the widget into a picture and takes the pixel at the left edge, half way down, where a
    // focus frame would be.
    const auto edgeColour = [](QWidget* w) {
        return w->grab().toImage().pixelColor(0, w->height() / 2);
    };
    // With the focus on the button neither the plot nor the legend may show the highlight colour,
    // or finding it later would mean nothing.
    form->btnClose->setFocus();
    EXPECT_NE(edgeColour(form->Chart), highlight);
    EXPECT_NE(edgeColour(form->Legend), highlight);

    std::vector<QWidget*> reached;
    // Goes round until the focus is back on the button, 12 steps at most. reached.empty() lets the
    // first Tab happen, since the focus starts on that very button.
    for (int i = 0; i < 12 && (reached.empty() || QApplication::focusWidget() != form->btnClose);
         ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.push_back(QApplication::focusWidget());
    }
    EXPECT_NE(std::find(reached.begin(), reached.end(), form->Chart), reached.end())
        << "Tab reaches the plot";
    EXPECT_NE(std::find(reached.begin(), reached.end(), form->Legend), reached.end())
        << "Tab reaches the legend";

    // The plot: a frame in the highlight colour, and its keys.
    form->btnClose->setFocus();
    // The list goes on growing from the first round, and its limit of 30 ends the loop if the plot
    // cannot be reached.
    while (QApplication::focusWidget() != form->Chart && reached.size() < 30) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.push_back(QApplication::focusWidget());
    }
    ASSERT_EQ(QApplication::focusWidget(), form->Chart);
    EXPECT_EQ(edgeColour(form->Chart), highlight);
    const QCPRange whole = form->Chart->xAxis->range();
    QTest::keyClick(form->Chart, Qt::Key_Plus);
    EXPECT_LT(form->Chart->xAxis->range().size(), whole.size()) << "+ zooms in";

    // The legend: a frame and its current line in the highlight colour; Space
    // hides and shows the current line's series.
    QTest::keyClick(form->Chart, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), form->Legend);
    EXPECT_EQ(edgeColour(form->Legend), highlight);
    QListWidgetItem* current = form->Legend->currentItem();
    ASSERT_NE(current, nullptr);
    ASSERT_FALSE(current->isHidden());
    const QRect line = form->Legend->visualItemRect(current);
    // Three pixels from the right end of the line, beyond most of the text. The point is converted
    // from the viewport to the legend, because the picture below is of the whole legend with its
    // frame.
    const QPoint inLine =
        form->Legend->viewport()->mapTo(form->Legend, QPoint(line.right() - 3, line.center().y()));
    // Within a step of the highlight colour: the style may blend it.
    const QColor marked = form->Legend->grab().toImage().pixelColor(inLine);
    // The differences in red, green and blue are added up, and a sum of at most 6 is accepted.
    EXPECT_LE(std::abs(marked.red() - highlight.red()) +
                  std::abs(marked.green() - highlight.green()) +
                  std::abs(marked.blue() - highlight.blue()),
              6)
        << "the current line is marked: " << marked.name().toStdString() << " for "
        << highlight.name().toStdString();
    // Each legend line carries the index of its series, so the test need not know which line
    // became current.
    const auto index = static_cast<size_t>(current->data(Qt::UserRole).toInt());
    QTest::keyClick(form->Legend, Qt::Key_Space);
    EXPECT_FALSE(form->Series(index)->visible());
    QTest::keyClick(form->Legend, Qt::Key_Space);
    EXPECT_TRUE(form->Series(index)->visible());
}

// A whole sensor (minimum, average, maximum), only one sensor, or all series at
// once, from the legend's menu by mouse or keyboard.
TEST_F(ExploreForm, LegendMenuShowsOrHidesAWholeSensorOrAllSeries) {
    TExploreForm* form = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    // What threeChannels() records. The same set is expected again after "Show all series", so
    // series without data must not appear then.
    const std::set<std::string> all{"Series1Min", "Series1Max", "Series1Avg", "Series6Min",
                                    "Series6Max", "Series6Avg", "Series8"};
    ASSERT_EQ(shownSeries(form), all);
    const int sensor1Avg = int(seriesIndex("Series1Avg")),
              temperatureMin = int(seriesIndex("Series6Min"));

    QMenu* menu = rightClickLegend(form, sensor1Avg);
    ASSERT_NE(menu, nullptr);
    // The entry was opened on the average but covers all three series of the sensor.
    clickMenu(menu, "Hide Smart sensor 1 (minimum, average, maximum)");
    EXPECT_EQ(shownSeries(form),
              (std::set<std::string>{"Series6Min", "Series6Max", "Series6Avg", "Series8"}));
    for (const char* name : {"Series1Min", "Series1Max", "Series1Avg"})
        EXPECT_EQ(form->LegendItem(seriesIndex(name))->checkState(), Qt::Unchecked) << name;

    // A hidden series keeps its line in the legend, which is why the menu can still be opened on
    // it.
    menu = rightClickLegend(form, sensor1Avg);
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(actionNamed(menu, "Show Smart sensor 1 (minimum, average, maximum)"), nullptr)
        << "hidden: offered back";
    clickMenu(menu, "Hide all series");
    EXPECT_TRUE(shownSeries(form).empty());
    EXPECT_FALSE(form->Chart->yAxis2->visible()) << "no temperature shown: no °C axis";
    EXPECT_FALSE(form->PulseAxis->visible());

    menu = rightClickLegend(form, temperatureMin);
    ASSERT_NE(menu, nullptr);
    clickMenu(menu, "Show all series");
    EXPECT_EQ(shownSeries(form), all);

    menu = rightClickLegend(form, temperatureMin);
    ASSERT_NE(menu, nullptr);
    // "Show only" also hides what was visible before: here the pulse input and smart sensor 1.
    clickMenu(menu, "Show only Temperature sensor");
    EXPECT_EQ(shownSeries(form), (std::set<std::string>{"Series6Min", "Series6Max", "Series6Avg"}));
    EXPECT_TRUE(form->Chart->yAxis2->visible());

    // From the keyboard: Shift+F10 on the current line, then the first entry.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    form->Legend->setFocus();
    // The menu opened by key refers to the current line, so that is set first. Smart sensor 1 is
    // hidden at this point, hence the entry offers to show it.
    form->Legend->setCurrentItem(form->LegendItem(seriesIndex("Series1Max")));
    QTest::keyClick(form->Legend, Qt::Key_F10, Qt::ShiftModifier);
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().value(0)->text(), "Show Smart sensor 1 (minimum, average, maximum)");
    // Down marks the first entry of the freshly opened menu, and Return carries it out.
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    // Smart sensor 1 is added to the temperature series; the pulse input stays hidden.
    EXPECT_EQ(shownSeries(form), (std::set<std::string>{"Series1Min", "Series1Max", "Series1Avg",
                                                        "Series6Min", "Series6Max", "Series6Avg"}));
}

// Legend texts as users read them, each whole in its line; the "°C" axis only
// with a temperature series.
TEST_F(ExploreForm, LegendTextsAreWholeAndTheDegreesAxisComesOnlyWithTemperature) {
    TExploreForm* form =
        open({everyChannel(Clock(2024, 5, 20, 10, 0, 0)),
              Registration(0x0001, Clock(2024, 5, 22, 0, 0, 0), 60, {Rec(1, 2, 3)})});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    EXPECT_EQ(form->LegendItem(seriesIndex("Series4Avg"))->text(), "Smart sensor 4 Average");
    // All channels are recorded, so no line may be hidden and every text can be measured.
    for (int row = 0; row < form->Legend->count(); ++row) {
        QListWidgetItem* item = form->Legend->item(row);
        ASSERT_FALSE(item->isHidden());
        const QRect rect = form->Legend->visualItemRect(item);
        // The size the line asks for, to be compared with the room it has got and with the visible
        // width of the legend.
        const QSize needs = form->Legend->sizeHintForIndex(form->Legend->model()->index(row, 0));
        EXPECT_GE(rect.width(), needs.width()) << item->text().toStdString();
        EXPECT_LE(rect.left() + needs.width(), form->Legend->viewport()->width())
            << item->text().toStdString();
    }
    EXPECT_TRUE(form->Chart->yAxis2->visible());
    EXPECT_EQ(form->Chart->yAxis2->label(), "°C");
    // The three temperature series are hidden one by one: the axis must stay until the last of
    // them goes.
    form->LegendItem(seriesIndex("Series6Min"))->setCheckState(Qt::Unchecked);
    form->LegendItem(seriesIndex("Series6Max"))->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(form->Chart->yAxis2->visible()) << "the average is still shown";
    form->LegendItem(seriesIndex("Series6Avg"))->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(form->Chart->yAxis2->visible());
    // Smart sensor 1 alone: irradiance only.
    QTest::mouseClick(
        form->lbRegistrations->viewport(), Qt::LeftButton, {},
        form->lbRegistrations->visualItemRect(form->lbRegistrations->item(1, 0)).center());
    // The temperature series were hidden by hand before, but a new plot resets the check marks, so
    // here the axis is missing because nothing was recorded for it.
    EXPECT_FALSE(form->Chart->yAxis2->visible());
    EXPECT_TRUE(form->Chart->yAxis->visible());
}

// Export suggests "SERIAL_yyyy-MM-dd.xlsx" in the registrations folder; the real
// dialog opens on it with the workbook filter, and Return takes it.
TEST_F(ExploreForm, ExportSuggestsSerialAndDayAsAWorkbookInTheRegistrationsFolder) {
    TExploreForm* form = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    // Differs from the registration's own date of 2024-05-20, so the file name shows which of the
    // two was used.
    form->SetDownloadDate(QDate(2026, 12, 16));
    QTest::mouseClick(form->btnExport, Qt::LeftButton);
    ASSERT_EQ(dialogs->SaveRequests.size(), 1u);
    // This very request is handed to the real dialog below, which joins the two halves: what the
    // explorer asks for and what the dialog makes of it.
    const TFileRequest request = dialogs->SaveRequests[0];
    EXPECT_EQ(request.Folder, dir.path());
    EXPECT_EQ(request.FileName, dir.filePath("PY-0012345_2026-12-16.xlsx"));
    EXPECT_EQ(request.SelectedFilter, "Excel workbook (*.xlsx)");

    pyralo::TWidgetExploreDialogs real(nullptr);
    QString shownName, shownFilter;
    // Runs inside the dialog's event loop while SaveFileName() waits. The name and the filter are
    // noted before Return closes the dialog.
    QTimer::singleShot(50, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        shownName = name->text();
        shownFilter = dialog->selectedNameFilter();
        QTest::keyClick(name, Qt::Key_Return);
    });
    const std::optional<QString> chosen = real.SaveFileName(request);
    EXPECT_EQ(shownName, "PY-0012345_2026-12-16.xlsx");
    EXPECT_EQ(shownFilter, "Excel workbook (*.xlsx)");
    // The full path comes back unchanged, without a second extension.
    EXPECT_EQ(chosen, dir.filePath("PY-0012345_2026-12-16.xlsx"));
}

// The open dialog shows long names whole, lists the recent files with a word on
// those taken off, and opens one when it is activated.
TEST(OpenDialog, WholeNamesAndRecentFilesOpenedFromTheList) {
    QTemporaryDir dir, elsewhere;
    const QString longName =
        "PY-0012345_2026-12-16_10-30-00_after_the_field_trip_to_the_roof_lab.pyralo";
    // Empty files are enough, as the dialog lists them without reading them as downloads. The
    // third one lies in another folder and can be reached from here through the recent list.
    for (const QString& file :
         {dir.filePath(longName), dir.filePath("b.pyralo"), elsewhere.filePath("c.pyralo")}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TFileRequest request;
    request.Title = "Open download";
    request.Folder = dir.path();
    request.Filter = "PYRALO downloads (*.pyralo);;All files (*)";
    request.Recent = {elsewhere.filePath("c.pyralo"), dir.filePath(longName)};
    request.RecentNote = "No longer found and taken off the list: gone.pyralo";
    pyralo::TWidgetExploreDialogs dialogs(nullptr);
    // A dialog left open by a failed check must not hold the test up.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget* open = QApplication::activeModalWidget())
            open->close();
    });
    // Far longer than the steps below need. Closing the dialog lets OpenFileName() return, so the
    // checks after it report the failure.
    guard.start(15000);
    // Noted while the dialog is open and checked after it has closed.
    int nameColumn = 0, nameNeeds = 0;
    QString nameBox;
    QStringList listed;
    QString note;
    QTimer::singleShot(50, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // A fatal check in this handler leaves the dialog open; the guard then closes it.
        ASSERT_NE(dialog, nullptr);
        auto* view = dialog->findChild<QTreeView*>("treeView");
        ASSERT_NE(view, nullptr);
        // The width of the long name in the view's own font, which the name column must at least
        // reach.
        nameNeeds = view->fontMetrics().horizontalAdvance(longName);
        // The folder is read in the background; the column follows its names.
        // Waited for at most 3 s; the width is checked by the test below either way.
        (void)QTest::qWaitFor([&] { return view->header()->sectionSize(0) >= nameNeeds; }, 3000);
        nameColumn = view->header()->sectionSize(0);
        auto* recent = dialog->findChild<QListWidget*>("lstRecent");
        ASSERT_NE(recent, nullptr);
        for (int i = 0; i < recent->count(); ++i)
            listed << recent->item(i)->text();
        // The label is looked for without a fatal check: if it is missing, note stays empty and
        // the comparison below fails.
        if (auto* label = dialog->findChild<QLabel*>("lblRecentNote"))
            note = label->text();
        // The second entry is the long name in the dialog's own folder.
        const QRect second = recent->visualItemRect(recent->item(1));
        EXPECT_TRUE(recent->viewport()->rect().contains(second)) << "both lines in view";
        // A click puts the file in the name box; Enter (as a double click) opens it.
        QTest::mouseClick(recent->viewport(), Qt::LeftButton, {}, second.center());
        if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
            nameBox = name->text();
        QTest::keyClick(recent, Qt::Key_Return);
    });
    const std::optional<QString> chosen = dialogs.OpenFileName(request);
    // The column may be wider than needed, but not narrower.
    EXPECT_GE(nameColumn, nameNeeds) << "the long name is whole in its column";
    EXPECT_EQ(listed, (QStringList{QDir::toNativeSeparators(elsewhere.filePath("c.pyralo")),
                                   QDir::toNativeSeparators(dir.filePath(longName))}));
    EXPECT_EQ(note, "No longer found and taken off the list: gone.pyralo");
    // The file lies in the folder the dialog shows, so the box has the bare name while the result
    // below is the full path.
    EXPECT_EQ(nameBox, longName);
    EXPECT_EQ(chosen, dir.filePath(longName));
}
