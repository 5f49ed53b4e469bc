// The main window on the screens technicians have: 1366 x 768 at 100 % and
// 1920 x 1080 at 150 % scaling, each with a task bar. The rule is checked with
// fake screens; the real window's minimum size, built offscreen, must pass it.
// Status panel and explorer legend hold their whole text in a large system font.
#include "MainWindowFixture.h"
#include "WindowFit.h"
#include "frmExplore.h"

#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QScreen>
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

    struct Case {
        QRect Wanted;
        QSize Minimum;
        QRect Available;
        QRect Expected;
    };
    const Case cases[] = {
        // Fits: kept where it is.
        {{100, 100, 800, 500}, {600, 400}, hd150, {100, 100, 800, 500}},
        // The built-in 1077 x 724 on the 150 % screen: shorter, moved under the title bar.
        {{0, 0, 1077, 724}, {900, 600}, hd150, {4, 34, 1077, 650}},
        // Stored on a big screen far right and down: brought back whole.
        {{2000, 1200, 1400, 900}, {900, 600}, QRect(0, 0, 1366, 728), {4, 34, 1358, 690}},
        // A screen smaller than the minimum: the minimum wins, at the top left.
        {{50, 50, 1077, 724}, {900, 600}, QRect(0, 0, 800, 600), {4, 34, 900, 600}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitClientGeometry(c.Wanted, c.Minimum, c.Available), c.Expected)
            << c.Wanted.x() << "," << c.Wanted.y() << " " << c.Wanted.width() << "x" << c.Wanted.height();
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

TEST_F(MainWindow, BuiltInSizeIsFittedToTheScreen) {
    CreateForm();
    const QRect screen = form->screen()->availableGeometry();
    const QSize minimum = form->minimumSizeHint();
    EXPECT_LE(form->width(), std::max(screen.width(), minimum.width()));
    EXPECT_LE(form->height(), std::max(screen.height(), minimum.height()));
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
