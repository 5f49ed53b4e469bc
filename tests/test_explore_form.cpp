// The data explorer window on the offscreen platform: listing, series and their
// colours, legend check boxes, Y-axis choices, zoom limits, the unsaved-data
// question, export, plot files and the shared geometry entry.
#include "FakeExploreDialogs.h"
#include "RegistrationFixtures.h"
#include "dmGlobalData.h"
#include "WindowFit.h"
#include "frmExplore.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QScreen>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QFile>
#include <QListWidget>
#include <QPointer>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>

using namespace pyralo;
using namespace pyralo::fixtures;
using pyralo::test::TFakeExploreDialogs;

namespace {

// A distinct colour per preferences button, so a mix-up shows.
QColor colourOf(const QString& button) {
    const size_t h = qHash(button);
    return QColor::fromRgb(int(h & 0xFF), int((h >> 8) & 0xFF), int((h >> 16) & 0xFF));
}

size_t seriesIndex(const char* name) {
    for (size_t i = 0; i < SeriesCount; ++i)
        if (QLatin1String(ExplorerSeries()[i].Name) == QLatin1String(name))
            return i;
    ADD_FAILURE() << name;
    return 0;
}

class ExploreForm : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<TFakeExploreDialogs> dialogs = std::make_shared<TFakeExploreDialogs>();
    std::unique_ptr<TGlobalData> globalData;
    std::vector<QPointer<TExploreForm>> forms;

    void SetUp() override {
        globalData = std::make_unique<TGlobalData>(dir.filePath("PYRALO.ini"), dir.filePath("service.ini"));
    }
    void TearDown() override {
        for (auto& form : forms)
            if (form) {
                form->MarkSaved();
                delete form;
            }
    }

    TExploreForm* open(TRegistrations registrations, const QStringList& skipped = {}) {
        TExploreContext context;
        context.GlobalData = globalData.get();
        context.SeriesColour = colourOf;
        context.RegistrationsFolder = [this] { return dir.path(); };
        context.Dialogs = dialogs;
        auto* form = new TExploreForm(context);
        forms.emplace_back(form);
        form->SetData(std::move(registrations), skipped);
        form->SetPyraloSerial("PY-0012345");
        form->SetPyraloCalibrated("2023-09-18");
        form->show();
        return form;
    }

    // Smart sensor 1, temperature and pulse input, three one-minute steps.
    static TRegistration threeChannels(TClockDateTime start) {
        return Registration(0x00A1, start, 60,
                            {Rec(100, 300, 200), Rec(2000, 2200, 2100), Pulse(5),
                             Rec(150, 350, 250), Rec(2050, 2250, 2150), Pulse(0),
                             Rec(-100, 50, 0), Rec(1900, 2000, 1950), Pulse(12)});
    }
};

TEST_F(ExploreForm, ListsEveryRegistrationInDownloadOrderAndSelectsTheFirst) {
    const TClockDateTime later = Clock(2024, 5, 21, 10, 0, 0), earlier = Clock(2024, 5, 20, 0, 0, 0);
    TExploreForm* form = open({threeChannels(later), threeChannels(earlier)});
    ASSERT_EQ(form->lbRegistrations->count(), 2);
    EXPECT_EQ(form->lbRegistrations->item(0)->text(), "2024-05-21 10:00:00");
    EXPECT_EQ(form->lbRegistrations->item(1)->text(), "2024-05-20");
    EXPECT_EQ(form->lbRegistrations->currentRow(), 0);
    EXPECT_EQ(form->windowTitle(), "Data explorer");
    EXPECT_TRUE(form->objectName().isEmpty());
    EXPECT_TRUE(form->UnsavedData());
}

TEST_F(ExploreForm, PlotsTheActiveChannelsAsStepLinesInThePreferenceColours) {
    TExploreForm* form = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    const std::set<std::string> active{"Series1Min", "Series1Max", "Series1Avg", "Series6Min",
                                       "Series6Max", "Series6Avg", "Series8"};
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
        QCPAxis* axis = def.Channel == stPulse ? form->PulseAxis : def.RightAxis ? form->Chart->yAxis2 : form->Chart->yAxis;
        EXPECT_EQ(form->Series(i)->valueAxis(), axis) << def.Name;
    }
    // Average of smart sensor 1: levels 2.00, 2.50, 0.00, closed at the end of the last step.
    const double begin = PlotKey(ClockDateTime2DateTime(Clock(2024, 5, 20, 10, 0, 0)));
    const auto data = form->Series(seriesIndex("Series1Avg"))->data();
    ASSERT_EQ(data->size(), 4);
    const std::vector<std::pair<double, double>> expected{{0, 2.0}, {60, 2.5}, {120, 0.0}, {180, 0.0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(data->at(i)->key - begin, expected[size_t(i)].first) << i;
        EXPECT_EQ(data->at(i)->value, expected[size_t(i)].second) << i;
    }
    // The pulse count is a level per step, not a running sum.
    const auto pulses = form->Series(seriesIndex("Series8"))->data();
    ASSERT_EQ(pulses->size(), 4);
    EXPECT_EQ(pulses->at(1)->value, 0);
    EXPECT_EQ(pulses->at(2)->value, 12);
    EXPECT_EQ(form->Chart->xAxis->range().lower, begin);
    EXPECT_EQ(form->Chart->xAxis->range().upper, begin + 180);
    EXPECT_EQ(form->Chart->yAxis2->label(), "°C");
    EXPECT_EQ(form->Chart->yAxis->label(), "W/m²");
    // Pulses (0..12) on their own axis, which is shown while they are.
    EXPECT_NE(form->PulseAxis, form->Chart->yAxis2);
    EXPECT_TRUE(form->PulseAxis->visible());
    EXPECT_EQ(form->PulseAxis->label(), "Pulses");
    EXPECT_LE(form->PulseAxis->range().lower, 0);
    EXPECT_GE(form->PulseAxis->range().upper, 12);
    EXPECT_LT(form->PulseAxis->range().upper, 20);
    EXPECT_LT(form->Chart->yAxis->range().upper, 5) << "smart sensor 1 (0..3.5) not flattened by the counts";
    form->LegendItem(seriesIndex("Series8"))->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(form->PulseAxis->visible()) << "no pulse series shown: no pulse axis";
}

TEST_F(ExploreForm, LegendCheckBoxHidesASeriesUntilTheNextPlot) {
    TExploreForm* form = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    const size_t min = seriesIndex("Series1Min");
    form->LegendItem(min)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(form->Series(min)->visible());
    EXPECT_FALSE(form->CursorText(form->Series(min)->data()->at(0)->key).contains("Smart sensor 1 Minimum"));
    EXPECT_TRUE(form->Series(seriesIndex("Series1Max"))->visible());
    form->lbRegistrationsClick();
    EXPECT_TRUE(form->Series(min)->visible());
    EXPECT_EQ(form->LegendItem(min)->checkState(), Qt::Checked);
}

TEST_F(ExploreForm, YAxisChoiceHoldsForLaterRegistrationsUntilAuto) {
    TExploreForm* form = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0)),
                               Registration(0x0001, Clock(2024, 5, 22, 0, 0, 0), 60,
                                            {Rec(10000, 90000, 50000), Rec(20000, 80000, 60000)})});
    form->cbYAxis->setCurrentText("100");
    form->cbYAxisClick();
    form->lbRegistrations->setCurrentRow(1);
    EXPECT_EQ(form->Chart->yAxis->range(), QCPRange(0, 100));
    form->cbYAxis->setCurrentIndex(0);
    form->cbYAxisClick();
    // Automatic: every level of the visible data fits.
    EXPECT_LE(form->Chart->yAxis->range().lower, 100.0);
    EXPECT_GE(form->Chart->yAxis->range().upper, 900.0);
}

TEST_F(ExploreForm, TemperatureOnlyLeavesTheLeftAxisUnusedAndRegistrationWithoutSamplesClearsThePlot) {
    TExploreForm* form = open({Registration(0x0020, Clock(2024, 5, 20, 10, 0, 0), 60,
                                            {Rec(2000, 2200, 2100), Rec(2100, 2300, 2200)}),
                               Registration(0x0001, Clock(2024, 5, 23, 0, 0, 0), 60)});
    for (size_t i = 0; i < SeriesCount; ++i)
        EXPECT_EQ(form->Series(i)->visible(), ExplorerSeries()[i].Channel == stTemperature) << i;
    EXPECT_LE(form->Chart->yAxis2->range().lower, 20.0);
    EXPECT_GE(form->Chart->yAxis2->range().upper, 23.0);

    form->lbRegistrations->setCurrentRow(1);
    for (size_t i = 0; i < SeriesCount; ++i)
        EXPECT_TRUE(form->Series(i)->data()->isEmpty()) << i;
    const double begin = PlotKey(ClockDateTime2DateTime(Clock(2024, 5, 23, 0, 0, 0)));
    EXPECT_TRUE(form->Chart->xAxis->range().contains(begin));
}

TEST_F(ExploreForm, ZoomAndPanStayInsideTheDataAndDoubleClickRangeResets) {
    // A long registration with one spike: decimated, never a point per sample.
    std::vector<TSampleData> records(200000, Rec(0, 0, 0));
    records[123456] = Rec(0, 0, 99900);
    TExploreForm* form = open({Registration(0x0001, Clock(2024, 1, 1, 0, 0, 0), 60, records)});
    const size_t avg = seriesIndex("Series1Avg");
    const double begin = form->Chart->xAxis->range().lower, end = form->Chart->xAxis->range().upper;
    EXPECT_EQ(end - begin, 200000 * 60.0);
    const auto whole = form->Series(avg)->data();
    EXPECT_LT(whole->size(), 4 * form->Chart->axisRect()->width() + 2);
    bool spike = false;
    for (auto it = whole->constBegin(); it != whole->constEnd(); ++it)
        spike = spike || it->value == 999.0;
    EXPECT_TRUE(spike) << "the one-step spike survives the decimation";

    form->SetVisibleRange(begin - 5000, begin + 6000); // panned past the start
    EXPECT_EQ(form->Chart->xAxis->range().lower, begin);
    EXPECT_DOUBLE_EQ(form->Chart->xAxis->range().upper, begin + 11000);
    EXPECT_EQ(form->Series(avg)->data()->size(), 184 + 1) << "zoomed in: every step of the range";
    form->SetVisibleRange(end - 10, end - 5);
    EXPECT_EQ(form->Chart->xAxis->range().upper, end);
    EXPECT_DOUBLE_EQ(form->Chart->xAxis->range().size(), 120.0) << "zooming in stops at two steps";
    form->SetVisibleRange(begin - 1e9, end + 1e9);
    EXPECT_EQ(form->Chart->xAxis->range(), QCPRange(begin, end));
    form->SetVisibleRange(begin + 1000, begin + 2000);
    form->ResetView();
    EXPECT_EQ(form->Chart->xAxis->range(), QCPRange(begin, end));
}

struct CloseCase {
    const char* name;
    TAnswer answer;
    bool closes;
};

class ExploreFormClose : public ExploreForm, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ExploreFormClose, UnsavedDataAsksAndOnlyYesCloses) {
    QPointer<TExploreForm> form = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    dialogs->Answer = GetParam().answer;
    form->btnCloseClick();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(dialogs->Questions, QStringList{"The registration was not yet saved, close anyway ?"});
    EXPECT_EQ(form.isNull(), GetParam().closes) << "a closed explorer frees itself";
}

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
    const TFileRequest& request = dialogs->SaveRequests[0];
    EXPECT_EQ(request.Title, "Export this registration");
    EXPECT_EQ(request.Folder, dir.path());
    EXPECT_EQ(request.DefaultSuffix, "xls");
    EXPECT_FALSE(request.ConfirmOverwrite);
    EXPECT_TRUE(request.Filter.startsWith("Excel files (*.xls);;CSV files (*.csv)"));
    EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join("|").toStdString();
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray csv = file.readAll();
    EXPECT_TRUE(csv.startsWith("Registration start date and time, 2024-05-20 10:00:00\r\n"));
    EXPECT_TRUE(csv.contains("PYRALO Serial                   , PY-0012345\r\n"));
    EXPECT_FALSE(form->UnsavedData());

    form->btnCloseClick();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialogs->Questions.isEmpty());
    EXPECT_TRUE(form.isNull());
}

TEST_F(ExploreForm, FailedOrCancelledExportKeepsTheDataUnsaved) {
    TExploreForm* form = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    form->btnExportClick(); // cancelled: no answer
    EXPECT_TRUE(form->UnsavedData());
    dialogs->SaveAnswer = dir.filePath("no/such/folder/download.csv");
    form->btnExportClick();
    ASSERT_EQ(dialogs->Errors.size(), 1);
    EXPECT_TRUE(form->UnsavedData());
    dialogs->Answer = TAnswer::No;
    form->btnCloseClick();
    EXPECT_EQ(dialogs->Questions.size(), 1);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(ExploreForm, ExportRunsBehindAModalBusyDialogWhileTheWindowKeepsWorkingAndCannotClose) {
    // Enough steps that writing the workbook takes a noticeable while.
    std::vector<TSampleData> records;
    for (int step = 0; step < 20000; ++step) {
        records.push_back(Rec(step % 500, step % 700 + 100, step % 600));
        records.push_back(Rec(2000 + step % 50, 2100 + step % 50, 2050));
        records.push_back(Pulse(uint64_t(step % 13)));
    }
    QPointer<TExploreForm> form = open({Registration(0x00A1, Clock(2024, 5, 20, 10, 0, 0), 60, records)});
    const QString target = dir.filePath("long.xlsx");
    dialogs->SaveAnswer = target;

    int ticksDuringExport = 0;
    bool busyShown = false, modal = false, closeRefused = false, escapeIgnored = false;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!form || !form->Exporting())
            return;
        if (++ticksDuringExport > 1)
            return;
        auto* busy = form->findChild<QProgressDialog*>();
        ASSERT_NE(busy, nullptr);
        busyShown = busy->isVisible() && busy->labelText() == "Exporting..." && busy->minimum() == 0 &&
                    busy->maximum() == 0;
        modal = busy->windowModality() != Qt::NonModal && QApplication::activeModalWidget() == busy;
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
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(form.isNull());
    EXPECT_FALSE(form->Exporting());
    EXPECT_EQ(form->findChild<QProgressDialog*>(), nullptr);
    EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join("|").toStdString();
    EXPECT_FALSE(form->UnsavedData());
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(2).startsWith("PK")) << "a complete workbook";
}

TEST_F(ExploreForm, SavesThePlotAsPngOrPdf) {
    TExploreForm* form = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    for (const char* name : {"plot.png", "plot.PDF"}) {
        dialogs->SaveAnswer = dir.filePath(name);
        form->btnSavePlotClick();
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const QByteArray head = file.read(8);
        EXPECT_TRUE(QByteArray(name).endsWith("png") ? head.startsWith("\x89PNG") : head.startsWith("%PDF"))
            << name;
    }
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
    first->resize(700, 450);
    first->MarkSaved();
    first->close();
    QRect stored;
    globalData->RecallFormSizePosition(QString(), stored);
    EXPECT_EQ(stored.size(), QSize(700, 450));
    TExploreForm* second = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    EXPECT_EQ(second->size(), QSize(700, 450));
}

// Shown at the top of the window, not in a box that comes back at every opening.
TEST_F(ExploreForm, SkippedItemsAndDecodeWarningsAreShownInTheWindow) {
    // Three channels and seven records: the last step is incomplete.
    TExploreForm* form =
        open({Registration(0x0023, Clock(2024, 5, 20, 10, 0, 0), 60,
                           {Rec(1, 1, 1), Rec(2, 2, 2), Rec(3, 3, 3), Rec(1, 1, 1), Rec(2, 2, 2), Rec(3, 3, 3),
                            Rec(1, 1, 1)})},
             {"sample item 9 before any header"});
    EXPECT_TRUE(dialogs->Warnings.isEmpty()) << dialogs->Warnings.join('|').toStdString();
    const QLabel* banner = form->lblDataWarnings;
    ASSERT_TRUE(banner->isVisible());
    // Skipped-items heading, the item, a blank line, the decoder's heading and its line.
    EXPECT_EQ(banner->text(), "Items of the download that were skipped:\nsample item 9 before any header\n\n"
                              "Data that could not be decoded:\n... and 1 more line (point here to see it)");
    EXPECT_TRUE(banner->toolTip().contains("ends with an incomplete time step")) << banner->toolTip().toStdString();
    EXPECT_LT(banner->geometry().bottom(), form->Chart->geometry().top()) << "above the plot";
}

TEST_F(ExploreForm, WholeDataShowsNoWarningLine) {
    TExploreForm* form =
        open({Registration(0x0023, Clock(2024, 5, 20, 10, 0, 0), 60, {Rec(1, 1, 1), Rec(2, 2, 2), Rec(3, 3, 3)})});
    EXPECT_FALSE(form->lblDataWarnings->isVisible());
    EXPECT_TRUE(dialogs->Warnings.isEmpty());
}

// The real save dialog, answered with key presses: the chosen filter decides the
// extension of a name typed without one.
TEST(SaveDialog, TheChosenFilterDecidesTheExtensionOfATypedName) {
    QTemporaryDir dir;
    pyralo::TWidgetExploreDialogs dialogs(nullptr);
    TFileRequest request;
    request.Title = "Export this registration";
    request.Folder = dir.path();
    request.Filter = "Excel files (*.xls);;CSV files (*.csv);;All files (*)";
    request.DefaultSuffix = "xls";
    request.ConfirmOverwrite = false;
    const std::pair<const char*, const char*> cases[] = {
        {"CSV files (*.csv)", "data.csv"}, {"Excel files (*.xls)", "data.xls"}, {"All files (*)", "data.xls"}};
    for (const auto& [filter, expected] : cases) {
        QTimer answer;
        answer.setInterval(20);
        bool answered = false;
        QObject::connect(&answer, &QTimer::timeout, [&, filter = filter] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || answered)
                return;
            answered = true;
            dialog->selectNameFilter(QString::fromLatin1(filter));
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            name->clear();
            QTest::keyClicks(name, "data");
            QTest::keyClick(name, Qt::Key_Return);
        });
        answer.start();
        const std::optional<QString> chosen = dialogs.SaveFileName(request);
        answer.stop();
        ASSERT_TRUE(chosen) << filter;
        EXPECT_EQ(*chosen, dir.filePath(QString::fromLatin1(expected))) << filter;
    }
}

} // namespace

// The first registration's start in plot keys, and whether a series has points.
TEST_F(ExploreForm, OneMouseClickOnARegistrationPlotsIt) {
    const TClockDateTime first = Clock(2024, 5, 20, 10, 0, 0), second = Clock(2024, 6, 2, 8, 30, 0);
    TExploreForm* form = open({threeChannels(first), threeChannels(second), threeChannels(first)});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    const size_t avg = seriesIndex("Series1Avg");
    for (int row : {1, 0, 2}) {
        const QRect line = form->lbRegistrations->visualItemRect(form->lbRegistrations->item(row));
        QTest::mouseClick(form->lbRegistrations->viewport(), Qt::LeftButton, {}, line.center());
        const double start = PlotKey(ClockDateTime2DateTime(row == 1 ? second : first));
        EXPECT_EQ(form->lbRegistrations->currentRow(), row);
        EXPECT_EQ(form->Chart->xAxis->range().lower, start) << "row " << row << " after one click";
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
    for (int c = 0; c < 7; ++c)
        step.push_back(Rec(-12345 - c, 98765 + c, 4321 + c));
    step.push_back(Pulse(123456789));
    std::vector<TSampleData> records;
    for (int i = 0; i < 3; ++i)
        records.insert(records.end(), step.begin(), step.end());
    TExploreForm* form = open({Registration(0x00FF, Clock(2024, 5, 20, 10, 0, 0), 60, records),
                               threeChannels(Clock(2024, 6, 1, 0, 0, 0))});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    form->resize(900, 500);
    QApplication::processEvents();
    const QSize before = form->size();
    const QRect plot = form->Chart->axisRect()->rect();
    QTest::mouseMove(form->Chart, plot.center());
    QTest::mouseMove(form->Chart, plot.center() + QPoint(5, 0));
    QApplication::processEvents();
    ASSERT_TRUE(form->lblCursor->toolTip().contains("Analog sensor Maximum")) << "the mouse reached the chart";
    EXPECT_EQ(form->size(), before);
    EXPECT_LE(form->minimumSizeHint().width(), before.width());
    EXPECT_LE(form->lblCursor->width(), before.width());
    EXPECT_TRUE(form->btnClose->geometry().right() < form->width()) << "OK stays inside the window";

    // Another registration: the old values go.
    const QRect line = form->lbRegistrations->visualItemRect(form->lbRegistrations->item(1));
    QTest::mouseClick(form->lbRegistrations->viewport(), Qt::LeftButton, {}, line.center());
    EXPECT_FALSE(form->lblCursor->text().contains("Analog"));
    EXPECT_FALSE(form->lblCursor->toolTip().contains("Analog"));
}

TEST_F(ExploreForm, StoredGeometryLargerThanTheScreenIsFittedToIt) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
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
    globalData->SaveFormSizePosition(QString(), screen);
    TExploreForm* first = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    TExploreForm* second = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    TExploreForm* third = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    EXPECT_GT(second->x(), first->x());
    EXPECT_GT(second->y(), first->y());
    EXPECT_GT(third->x(), second->x());
    EXPECT_GT(third->y(), second->y());
    for (TExploreForm* form : {first, second, third})
        EXPECT_TRUE(screen.contains(form->frameGeometry()));
}

// Closed maximised, the next explorer opens maximised, and keeps the size it had
// before for when it is restored.
TEST_F(ExploreForm, ClosedMaximisedOpensMaximised) {
    TExploreForm* first = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    first->resize(500, 400);
    QTest::qWait(20);
    const QRect normal(first->pos(), first->size());
    first->showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([first] { return first->isMaximized(); }));
    first->MarkSaved();
    first->close();
    const auto stored = globalData->RecallWindowState(QString());
    EXPECT_TRUE(stored.Maximized);
    EXPECT_EQ(stored.Width, normal.width());
    EXPECT_EQ(stored.Height, normal.height());
    TExploreForm* second = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    EXPECT_TRUE(second->isMaximized());
}

TEST(ExploreRulesGeometry, FitToScreenShrinksAndMovesInside) {
    const QRect screen(0, 0, 1366, 728);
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
    std::set<int> averageHues;
    for (size_t i = 0; i < SeriesCount; ++i) {
        const TSeriesDef& def = ExplorerSeries()[i];
        const QColor colour = DefaultSeriesColour(QString::fromLatin1(def.ColourButton));
        EXPECT_NE(colour, QColor(Qt::black)) << def.Name;
        EXPECT_LT(colour.lightness(), 235) << def.Name << ": readable on white";
        if (def.Statistic == TStatistic::Avg) {
            averageHues.insert(colour.hue());
            for (size_t j = 0; j < SeriesCount; ++j)
                if (ExplorerSeries()[j].Channel == def.Channel && j != i)
                    EXPECT_GT(DefaultSeriesColour(QString::fromLatin1(ExplorerSeries()[j].ColourButton)).lightness(),
                              colour.lightness())
                        << ExplorerSeries()[j].Name << " lighter than " << def.Name;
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
    TExploreContext context;
    context.Dialogs = dialogs;
    context.SeriesColour = [](const QString&) { return QColor(Qt::black); }; // the worst stored choice
    auto* form = new TExploreForm(context);
    forms.emplace_back(form);
    form->setPalette(dark);
    form->SetData({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    const size_t avg = seriesIndex("Series1Avg");
    // The check box area of the line: some pixels as light as the theme's text.
    const QRect line = form->Legend->visualItemRect(form->LegendItem(avg));
    const QImage image = form->Legend->viewport()->grab(QRect(line.left(), line.top(), line.height() + 4, line.height()))
                             .toImage();
    int light = 0;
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
    const double filled = double(dark) / (darkBounds.width() * darkBounds.height());
    EXPECT_LT(filled, 0.7) << "a solid dark square hides the tick (" << dark << " dark pixels in "
                           << darkBounds.width() << "x" << darkBounds.height() << ")";
}

TEST_F(ExploreForm, KeyboardZoomsPansAndFitsThePlotAndReachesExportAndSavePlot) {
    std::vector<TSampleData> records(1000, Rec(0, 0, 0));
    TExploreForm* form = open({Registration(0x0001, Clock(2024, 1, 1, 0, 0, 0), 60, records)});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    const double begin = form->Chart->xAxis->range().lower, end = begin + 1000 * 60.0;
    ASSERT_EQ(form->Chart->xAxis->range().upper, end);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    form->Chart->setFocus();

    QTest::keyClick(form->Chart, Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(form->Chart->xAxis->range().lower, begin + 15000) << "+ halves the view about its middle";
    EXPECT_DOUBLE_EQ(form->Chart->xAxis->range().upper, begin + 45000);
    QTest::keyClick(form->Chart, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(form->Chart->xAxis->range().lower, begin + 22500) << "right pans a quarter";
    QTest::keyClick(form->Chart, Qt::Key_Left);
    QTest::keyClick(form->Chart, Qt::Key_Left);
    EXPECT_DOUBLE_EQ(form->Chart->xAxis->range().lower, begin + 7500);
    QTest::keyClick(form->Chart, Qt::Key_Left);
    EXPECT_EQ(form->Chart->xAxis->range().lower, begin) << "not past the start";
    QTest::keyClick(form->Chart, Qt::Key_Minus);
    EXPECT_EQ(form->Chart->xAxis->range(), QCPRange(begin, end)) << "- zooms out to the whole";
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
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("keep me");
    }
    dialogs->SaveAnswer = target;
    dialogs->Answer = TAnswer::No;
    QTest::mouseClick(form->btnExport, Qt::LeftButton);
    ASSERT_EQ(dialogs->Questions.size(), 1);
    EXPECT_TRUE(dialogs->Questions[0].contains(QDir::toNativeSeparators(target)));
    EXPECT_TRUE(dialogs->SaveRequests[0].Filter.contains("(*.xlsx)"));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "keep me") << "declined: untouched";
    file.close();
    EXPECT_TRUE(dialogs->Informations.isEmpty());
    EXPECT_TRUE(form->UnsavedData());

    dialogs->Answer = TAnswer::Yes;
    QTest::mouseClick(form->btnExport, Qt::LeftButton);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("Registration start date and time"));
    EXPECT_EQ(dialogs->Informations, QStringList{"Exported to " + QDir::toNativeSeparators(target) + "."});

    const QString plot = dir.filePath("plot.png");
    dialogs->SaveAnswer = plot;
    QTest::mouseClick(form->btnSavePlot, Qt::LeftButton);
    EXPECT_EQ(dialogs->Informations.last(), "The plot was saved in " + QDir::toNativeSeparators(plot) + ".");
}

TEST_F(ExploreForm, AxesCarryTheRegistrationsUnitsAndFollowTheClickedRegistration) {
    TRegistration withUnits = threeChannels(Clock(2024, 5, 21, 10, 0, 0));
    SetText(withUnits.Header.UnitInfo[stSmart0].NormalUnit, "mV");
    SetText(withUnits.Header.UnitInfo[stTemperature].NormalUnit, "K");
    SetText(withUnits.Header.UnitInfo[stAnalog].NormalUnit, "V"); // not recorded: not shown
    TExploreForm* form = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0)), withUnits});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    EXPECT_EQ(form->Chart->yAxis->label(), "W/m²");
    EXPECT_EQ(form->Chart->yAxis2->label(), "°C");
    EXPECT_EQ(form->PulseAxis->label(), "Pulses");
    QTest::mouseClick(form->lbRegistrations->viewport(), Qt::LeftButton, {},
                      form->lbRegistrations->visualItemRect(form->lbRegistrations->item(1)).center());
    EXPECT_EQ(form->Chart->yAxis->label(), "mV");
    EXPECT_EQ(form->Chart->yAxis2->label(), "K");
    EXPECT_EQ(form->PulseAxis->label(), "Pulses");
}

TEST_F(ExploreForm, EachExplorerOpensOffsetFromTheOpenOnesAndOnTheScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    globalData->SaveFormSizePosition(QString(), QRect(screen.left() + 10, screen.top() + 10, 400, 300));
    TExploreForm* first = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    TExploreForm* second = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    TExploreForm* third = open({threeChannels(Clock(2024, 5, 20, 10, 0, 0))});
    EXPECT_EQ(first->pos(), QPoint(screen.left() + 10, screen.top() + 10));
    EXPECT_GT(second->pos().x(), first->pos().x());
    EXPECT_GT(second->pos().y(), first->pos().y());
    EXPECT_GT(third->pos().x(), second->pos().x());
    EXPECT_GT(third->pos().y(), second->pos().y());
    for (TExploreForm* form : {first, second, third})
        EXPECT_TRUE(screen.contains(QRect(form->pos(), form->size())));
}
