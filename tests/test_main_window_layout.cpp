// The main window on the screens technicians have: 1366 x 768 at 100 % and
// 1920 x 1080 at 150 % scaling, each with a task bar. The rule is checked with
// fake screens; the real window's minimum size, built offscreen, must pass it.
// Status panel and explorer legend hold their whole text in a large system font.
#include "CalibrationWindowFlow.h"
#include "frmCalibrationResults.h"
#include "frmExplore.h"
#include "MainWindowFixture.h"
#include "WindowFit.h"
#include "WindowFitter.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>

using namespace pyralo;
using namespace pyralo::test;

// Logical sizes worked out by hand: 1920/1.5 = 1280, (1080-48)/1.5 = 688.
TEST(WindowFit, LogicalAvailableAreaOfTheTypicalScreens) {
    EXPECT_EQ(LogicalAvailableGeometry({1366, 768}, 40, 1.0), QRect(0, 0, 1366, 728));
    EXPECT_EQ(LogicalAvailableGeometry({1920, 1080}, 48, 1.5), QRect(0, 0, 1280, 688));
    EXPECT_EQ(LogicalAvailableGeometry({2560, 1440}, 60, 2.0), QRect(0, 0, 1280, 690));
    EXPECT_EQ(LogicalAvailableGeometry({1366, 768}, 41, 1.25), QRect(0, 0, 1092, 581));
}

TEST(WindowFit, ClientWithTitleBarAndBorders) {
    const QRect hd150(0, 0, 1280, 688);
    // 688 - 34 title - 4 border = 650 rows; 1280 - 8 = 1272 columns.
    EXPECT_TRUE(ClientFits({1272, 650}, hd150));
    EXPECT_FALSE(ClientFits({1272, 651}, hd150));
    EXPECT_FALSE(ClientFits({1273, 650}, hd150));

}

// Where windows open, worked out by hand with a frame of 4 px borders and a
// 30 px title bar: the frame and the client area lie inside the screen's
// available area, whatever was stored.
TEST(WindowFit, PlaceWithinTheScreenFrameIncluded) {
    const QMargins frame(4, 30, 4, 4);
    const QRect laptop(0, 0, 1366, 768);
    const QRect laptopTaskBar(0, 0, 1366, 728);
    const QRect fullHd(0, 0, 1920, 1080);
    const QSize design(1077, 724);
    struct Case {
        const char* What;
        QRect Available;
        std::optional<QPoint> Position;
        std::optional<QSize> Size;
        QSize Minimum;
        int Cascade;
        QPoint Expected;
        QSize ExpectedClient;
    };
    const Case cases[] = {
        // The design's 724 rows are more than 80 % of the 734 there are: all the room.
        {"laptop, nothing stored: all of it", laptop, {}, {}, {}, 0, {0, 0}, {1358, 734}},
        // 80 % of 1912 x 1046, more than the design; centred.
        {"full HD, nothing stored: larger", fullHd, {}, {}, {}, 0, {191, 105}, {1529, 836}},
        // The built-in size where the task bar leaves 728 rows: 694 rows of client.
        {"laptop with task bar, design size stored", laptopTaskBar, QPoint(0, 0), design, {}, 0, {0, 0}, {1077, 694}},
        {"client as large as the screen, stored when maximised", laptop, QPoint(0, 0), QSize(1366, 745), {}, 0,
         {0, 0}, {1358, 734}},
        {"stored on a larger screen far right and down", laptop, QPoint(2000, 1200), QSize(1400, 900), {}, 0, {0, 0},
         {1358, 734}},
        {"stored left of and above the screen", laptop, QPoint(-300, -50), QSize(800, 600), {}, 0, {0, 0},
         {800, 600}},
        {"fits: kept as stored", fullHd, QPoint(100, 100), QSize(800, 500), {}, 0, {100, 100}, {800, 500}},
        {"a stored width of nothing keeps the design width", fullHd, QPoint(10, 10), QSize(0, 500), {}, 0, {10, 10},
         {1077, 500}},
        {"a screen smaller than the minimum: the minimum, at the top left", QRect(0, 0, 800, 600), QPoint(50, 50),
         design, QSize(900, 650), 0, {0, 0}, {900, 650}},
        // A second explorer over one that fills the screen: a step down and right,
        // smaller, not back on top of the first.
        {"second window cascaded over a full-screen one", laptop, QPoint(0, 0), QSize(1358, 734), {}, 1, {28, 28},
         {1330, 706}},
        {"third window cascaded", fullHd, QPoint(100, 100), QSize(400, 300), {}, 2, {156, 156}, {400, 300}},
        {"on a screen right of the first", QRect(1366, 0, 1920, 1080), QPoint(1366, 0), QSize(5000, 600), {}, 0,
         {1366, 0}, {1912, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TWindowRequest request;
        request.Available = c.Available;
        request.Frame = frame;
        request.Design = design;
        request.Minimum = c.Minimum;
        request.Position = c.Position;
        request.Size = c.Size;
        request.Cascade = c.Cascade;
        const TWindowPlace place = PlaceWindow(request);
        EXPECT_EQ(place.FramePosition, c.Expected);
        EXPECT_EQ(place.Client, c.ExpectedClient);
        if (c.Minimum.isEmpty()) {
            EXPECT_TRUE(c.Available.contains(place.FrameRect(frame)));
        }
    }
}

// A size the program gives a window after showing it, before the window
// manager has framed it, stays: the real frame only corrects the place the
// fitter chose (offscreen windows get a frame, as framed ones do).
TEST(WindowFitter, ASizeGivenBeforeTheFrameIsKnownStays) {
    QWidget window;
    TWindowStart start;
    start.Design = QSize(400, 300);
    auto* fitter = new TWindowFitter(window, start);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(fitter->WaitingForFrame());
    // Wider than the screen, as a laptop's size is on the offscreen one.
    const QSize given(window.screen()->availableGeometry().width() + 300, 500);
    window.resize(given);
    ASSERT_TRUE(QTest::qWaitFor([fitter] { return !fitter->WaitingForFrame(); }, 5000));
    EXPECT_FALSE(window.frameGeometry() == window.geometry()) << "the window has a frame";
    EXPECT_EQ(window.width(), given.width());
    EXPECT_EQ(window.height(), given.height());
}

// The real window at the factory level, every page built: its minimum must fit
// both screens, on every page.
TEST_F(MainWindow, MinimumSizeFitsALaptopAndAFullHdScreenAt150Percent) {
    ConnectToInstrument(slFactory);
    const QRect laptop = LogicalAvailableGeometry({1366, 768}, 40, 1.0);
    const QRect hd150 = LogicalAvailableGeometry({1920, 1080}, 48, 1.5);
    for (int page = 0; page < form->PageControl->count(); ++page) {
        form->PageControl->setCurrentIndex(page);
        const QSize minimum = form->minimumSizeHint().expandedTo(form->minimumSize());
        SCOPED_TRACE(form->PageControl->tabText(page).toStdString() + " " + std::to_string(minimum.width()) + "x" +
                     std::to_string(minimum.height()));
        EXPECT_TRUE(ClientFits(minimum, laptop));
        EXPECT_TRUE(ClientFits(minimum, hd150));
    }
}

// The progress bars are bars of the style's height, not thin strips, and the
// window still fits the laptop (above).
TEST_F(MainWindow, ProgressBarsHaveANormalHeight) {
    CreateForm();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    for (const char* name : {"CommsDownloadProgressBar", "CommsProgressBar"}) {
        auto* bar = Control<QProgressBar>(name);
        EXPECT_GE(bar->height(), bar->fontMetrics().height()) << name;
    }
}

TEST_F(MainWindow, BuiltInSizeIsFittedToTheScreen) {
    CreateForm();
    const QRect screen = form->screen()->availableGeometry();
    const QSize minimum = form->minimumSizeHint();
    EXPECT_LE(form->width(), std::max(screen.width(), minimum.width()));
    EXPECT_LE(form->height(), std::max(screen.height(), minimum.height()));
}

// On a 1366 x 768 laptop, less a generous frame and some rows more: the
// CALIBRATION page needs no scroll bar, and the step, the readings and the
// results' tab are in view.
TEST_F(MainWindow, CalibrationPageFitsALaptopScreen) {
    ConnectToInstrument(slFactory);
    form->resize(1358, 714);
    form->PageControl->setCurrentWidget(form->tsCalibratePyralo);
    // Texts that wrap, as after a calibration: the page still needs no more rows.
    Control<QLabel>("lblCertificate")
        ->setText("Certificate: /home/technician/registrations/PY-PY-0012345-20261217.xlsx, "
                  "/home/technician/registrations/PY-PY-0012345-20261217.pdf; printed (job Lab-Printer-17)");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto* scroll = Control<QScrollArea>("tsCalibratePyraloScroll");
    // The layout settles over a few passes of the event loop; the checks below
    // say what is wrong when it does not.
    (void)QTest::qWaitFor([scroll] { return !scroll->verticalScrollBar()->isVisible(); }, 2000);
    SCOPED_TRACE("page needs " + std::to_string(scroll->widget()->minimumSizeHint().height()) + " rows of " +
                 std::to_string(scroll->viewport()->height()));
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    const QRect view(scroll->viewport()->mapTo(form.get(), QPoint()), scroll->viewport()->size());
    for (const char* name : {"stCalibrationStatus", "lblWaitingFor", "ReadingsPanel", "ReadingsTabs", "Chart"}) {
        auto* control = Control(name);
        EXPECT_TRUE(control->isVisible()) << name;
        EXPECT_TRUE(view.contains(QRect(control->mapTo(form.get(), QPoint()), control->size()))) << name;
    }
}

// At that size no caption of the CALIBRATION page is cut: every label that
// does not wrap and every button is at least as wide as its text needs, the
// longest texts of a calibration in place.
TEST_F(MainWindow, CalibrationPageCutsNoText) {
    ConnectToInstrument(slFactory);
    form->resize(1358, 714);
    form->PageControl->setCurrentWidget(form->tsCalibratePyralo);
    Control<QLabel>("stCalibrationStatus")->setText("Step 27 of 28: as left, full scale at 32x (37.5 mV, output on)");
    Control<QLabel>("lblPointTime")->setText("12:34 at this point");
    Control<QLabel>("lblMeterStability")->setText("settling: 12345.67 µV of 60000.00 µV");
    Control<QLabel>("lblVGOutput")->setText("Output on, set-point 1200.00 mV");
    Control<QLabel>("VGConnectedLabel")->setText("Voltage generator attached");
    Control<QLabel>("AgilentLabel")->setText("Connect FAILED");
    Control<QLabel>("MeasuredValueLabel")->setText("-1234567.8 µV");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QTest::qWait(100);
    int checked = 0;
    for (QWidget* widget : form->tsCalibratePyralo->findChildren<QWidget*>()) {
        if (!widget->isVisible())
            continue;
        const auto* label = qobject_cast<QLabel*>(widget);
        const bool button = qobject_cast<QAbstractButton*>(widget) != nullptr;
        if ((!label || label->wordWrap() || label->text().isEmpty()) && !button)
            continue;
        // Not the results' pane, which scrolls on its own.
        if (form->CalibrationFlow().ResultsForm().isAncestorOf(widget))
            continue;
        ++checked;
        EXPECT_GE(widget->width(), widget->minimumSizeHint().width())
            << widget->objectName().toStdString() << " \""
            << (label ? label->text() : static_cast<QAbstractButton*>(widget)->text()).toStdString() << '"';
    }
    EXPECT_GT(checked, 0);
}

// Closed maximised, the window opens maximised again; the file keeps the place
// it had before, for when it is restored.
TEST_F(MainWindow, ClosedMaximisedOpensMaximised) {
    CreateForm();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const QRect normal(form->pos(), form->size());
    form->showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([this] { return form->isMaximized(); }));
    ASSERT_TRUE(form->close());
    const TIniFile file(SettingsFile());
    EXPECT_EQ(file.ReadInteger("MainForm", "Maximized"), 1);
    EXPECT_EQ(file.ReadInteger("MainForm", "Left"), normal.left());
    EXPECT_EQ(file.ReadInteger("MainForm", "Top"), normal.top());
    EXPECT_EQ(file.ReadInteger("MainForm", "Width"), normal.width());
    EXPECT_EQ(file.ReadInteger("MainForm", "Height"), normal.height());

    CreateForm();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_TRUE(form->isMaximized());
    // Restored and closed again: not maximised any more.
    form->showNormal();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !form->isMaximized(); }));
    ASSERT_TRUE(form->close());
    EXPECT_EQ(TIniFile(SettingsFile()).ReadInteger("MainForm", "Maximized"), 0);
}

// A system font twice the usual size and a port with a long name (as udev's by-id
// links have): the connection text is whole in its panel.
TEST_F(MainWindow, StatusPanelShowsItsWholeTextInALargeFont) {
    const QFont usual = QApplication::font();
    QFont large = usual;
    large.setPointSizeF(usual.pointSizeF() * 2);
    QApplication::setFont(large);
    sim = std::make_unique<TSimulatedInstrument>(KnownInstrument());
    const QString link = dir.filePath("usb-FTDI_PYRALO_cable_A1B2C3D4-if00-port0");
    sim->start(link);
    CreateForm();
    PlugCable(link);
    QTest::mouseClick(Control<QAbstractButton>("btnConnect"), Qt::LeftButton);
    ASSERT_TRUE(form->CommsData().Connected());
    auto* panel = Control<QLabel>("StatusPanel0");
    EXPECT_EQ(panel->text(), "Device connected at " + link);
    EXPECT_GE(panel->contentsRect().width(), QFontMetrics(large).horizontalAdvance(panel->text()));
    QApplication::setFont(usual);
}

// The legend column of the explorer holds the longest series name whole, whatever
// the font: the list needs no wider column than it has.
TEST(ExplorerLegend, LongestSeriesNameFitsInALargeFont) {
    const QFont usual = QApplication::font();
    for (const double scale : {1.0, 1.6}) {
        SCOPED_TRACE(scale);
        QFont font = usual;
        font.setPointSizeF(usual.pointSizeF() * scale);
        QApplication::setFont(font);
        TExploreForm explorer(TExploreContext{});
        explorer.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&explorer));
        EXPECT_LE(explorer.Legend->sizeHintForColumn(0), explorer.Legend->viewport()->width());
        EXPECT_FALSE(explorer.Legend->horizontalScrollBar()->isVisible()) << "nothing to scroll sideways to";
        explorer.MarkSaved();
        explorer.close();
    }
    QApplication::setFont(usual);
}
