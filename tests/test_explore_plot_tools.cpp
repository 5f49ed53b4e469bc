// The explorer's plot tools with real mouse and key events on the plot: the
// crosshair, cursors A and B with what lies between them (across the gap between
// two registrations), the history of views (Alt+Left, Alt+Right and the buttons),
// typed axis ranges, and the plot copied to the clipboard.
#include "AxisRangesDialog.h"
#include "CursorPanel.h"
#include "FakeExploreDialogs.h"
#include "frmExplore.h"
#include "RegistrationFixtures.h"
#include "TotalsPanel.h"
#include "WaitFor.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <set>

using namespace pyralo;
using namespace pyralo::fixtures;
using namespace pyralo::test;

namespace {

constexpr size_t Smart1Max = 1, Smart1Avg = 2;

// R0: smart sensor 1 and the pulse input, 2024-05-20 10:00:00, 60 s, 10 steps:
//   step i has the average i + 1, minimum and maximum half a unit either side,
//   and i + 1 pulses.
// R1: smart sensor 1, 10:20:00, 60 s, 5 steps: averages 20 to 24, ±0.5 likewise.
// Between them a gap of ten minutes.
TRegistrations TwoWithAGap() {
    std::vector<TSampleData> r0, r1;
    for (int i = 0; i < 10; ++i) {
        r0.push_back(Rec((i + 1) * 100 - 50, (i + 1) * 100 + 50, (i + 1) * 100));
        r0.push_back(Pulse(static_cast<uint64_t>(i + 1)));
    }
    for (int i = 0; i < 5; ++i)
        r1.push_back(Rec((20 + i) * 100 - 50, (20 + i) * 100 + 50, (20 + i) * 100));
    return {Registration(smSmart0 | smPulse, Clock(2024, 5, 20, 10, 0, 0), 60, r0),
            Registration(smSmart0, Clock(2024, 5, 20, 10, 20, 0), 60, r1)};
}

// Plot keys are not whole numbers (a day's fraction times 86400): compared to a
// millisecond.
double Key(int min, int sec = 0) {
    return PlotKey(EncodeDateTime(2024, 5, 20, 10, min, sec, 0));
}

QString Number(double value, int decimals = 2) {
    return QLocale::system().toString(value, 'f', decimals);
}

class ExplorePlotTools : public ::testing::Test {
protected:
    std::shared_ptr<TFakeExploreDialogs> dialogs = std::make_shared<TFakeExploreDialogs>();
    QPointer<TExploreForm> form;

    void SetUp() override {
        form = new TExploreForm(TExploreContext{{}, {}, {}, dialogs, {}, {}});
        form->SetData(TwoWithAGap());
        form->resize(1300, 760);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        // Both registrations on one time axis: 10:00 to 10:25.
        form->SelectRegistrations({0, 1});
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
        form->Chart->setFocus();
        QApplication::processEvents();
    }
    void TearDown() override {
        if (form) {
            form->MarkSaved();
            delete form;
        }
    }
    QCustomPlot* chart() const { return form->Chart; }
    QPoint pixelAt(double key, double height = 0.5) const {
        const QRect plot = chart()->axisRect()->rect();
        return {static_cast<int>(std::lround(chart()->xAxis->coordToPixel(key))),
                plot.top() + static_cast<int>(plot.height() * height)};
    }
    void key(int k, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(chart(), Qt::Key(k), modifiers);
    }
    QCPRange view() const { return chart()->xAxis->range(); }
    double cursorKey(TCursorId id) const {
        return form->CursorLines[id == TCursorId::A ? 0 : 1]->point1->key();
    }
    QStringList panelRow(const QString& name) const {
        QTableWidget* t = form->CursorPanel->tblCursorStatistics;
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->item(r, 0)->text() == name) {
                QStringList cells;
                for (int c = 0; c < t->columnCount(); ++c)
                    cells << t->item(r, c)->text();
                return cells;
            }
        return {};
    }
    QMenu* popup() const { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
    // The ranges dialog once it shows (one closed before may not be deleted yet).
    TAxisRangesDialog* rangesDialog() const {
        TAxisRangesDialog* shown = nullptr;
        WaitFor([&] {
            for (TAxisRangesDialog* d : form->findChildren<TAxisRangesDialog*>())
                if (d->isVisible())
                    shown = d;
            return shown != nullptr;
        });
        return shown;
    }
    void wheel(const QPoint& at, int notches) {
        QWheelEvent event(at, chart()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(chart(), &event);
    }
};

} // namespace

TEST_F(ExplorePlotTools, CursorsByKeysFollowTheViewAcrossTheGapAndSumUpWhatLiesBetween) {
    EXPECT_FALSE(form->CursorPanel->isVisible()) << "no cursors, no panel";
    key(Qt::Key_Plus); // 10:06:15 to 10:18:45
    const QCPRange zoomed = view();
    // The read-out on the step of 10:07, then A there.
    QTest::mouseMove(chart(), pixelAt(Key(7, 30)));
    key(Qt::Key_A);
    ASSERT_TRUE(form->Cursors().Spot(TCursorId::A));
    EXPECT_NEAR(cursorKey(TCursorId::A), Key(7), 1e-3);
    EXPECT_TRUE(form->CursorLabels[0]->visible());
    EXPECT_EQ(form->CursorLabels[0]->text(), "A");
    ASSERT_TRUE(form->CursorPanel->isVisible());
    EXPECT_TRUE(form->CursorPanel->lblCursorTimes->text().contains("B is not placed"));
    EXPECT_FALSE(form->CursorPanel->tblCursorStatistics->isVisible());

    // Space brings B onto A's step and makes it the one the keys move.
    key(Qt::Key_Space);
    EXPECT_EQ(form->Cursors().Active(), TCursorId::B);
    EXPECT_NEAR(cursorKey(TCursorId::B), Key(7), 1e-3);
    EXPECT_EQ(form->CursorLines[1]->pen().width(), 2) << "the active one is drawn heavier";
    EXPECT_EQ(form->CursorLines[0]->pen().width(), 1);
    // The arrow keys move B now, not the view: 10:08, 10:09, then over the gap
    // to 10:20 and 10:21, the view following it.
    for (int i = 0; i < 4; ++i)
        key(Qt::Key_Right);
    EXPECT_NEAR(cursorKey(TCursorId::B), Key(21), 1e-3);
    EXPECT_NEAR(cursorKey(TCursorId::A), Key(7), 1e-3);
    EXPECT_GE(view().upper, Key(22)) << "the view follows the cursor";
    EXPECT_DOUBLE_EQ(view().size(), zoomed.size());

    // R0's steps 10:07 to 10:09 (averages 8 to 10, 3 pulse counts) and R1's
    // 10:20 and 10:21 (20 and 21): (8 + 9 + 10 + 20 + 21) / 5 = 13.6; pulses 8 to 10.
    EXPECT_EQ(form->CursorPanel->lblCursorTimes->text(),
              "A 2024-05-20 10:07:00   B 2024-05-20 10:21:00   \u0394t (B \u2212 A) 14 min 00 s\n"
              "5 steps (5 min 00 s of data), A's and B's included; the keys move B");
    EXPECT_EQ(panelRow("Smart sensor 1 Average"),
              (QStringList{"Smart sensor 1 Average", Number(8), Number(13.6), Number(21), "5"}));
    EXPECT_EQ(
        panelRow("Smart sensor 1 Minimum"),
        (QStringList{"Smart sensor 1 Minimum", Number(7.5), Number(13.1), Number(20.5), "5"}));
    EXPECT_EQ(
        panelRow("Smart sensor 1 Maximum"),
        (QStringList{"Smart sensor 1 Maximum", Number(8.5), Number(14.1), Number(21.5), "5"}));
    EXPECT_EQ(panelRow("Pulse input"), (QStringList{"Pulse input", "8", Number(9), "10", "3"}));
    EXPECT_TRUE(form->CursorBand->visible());
    EXPECT_NEAR(form->CursorBand->topLeft->key(), Key(7), 1e-3);
    EXPECT_NEAR(form->CursorBand->bottomRight->key(), Key(22), 1e-3) << "to the end of B's step";

    // A series hidden in the legend (Space on its line) leaves the panel.
    form->Legend->setFocus();
    form->Legend->setCurrentItem(form->LegendItem(Smart1Max));
    QTest::keyClick(form->Legend, Qt::Key_Space);
    ASSERT_FALSE(form->Series(Smart1Max)->visible());
    EXPECT_TRUE(panelRow("Smart sensor 1 Maximum").isEmpty());
    EXPECT_FALSE(panelRow("Smart sensor 1 Minimum").isEmpty());
    form->Chart->setFocus();

    // Space again: A is the active one; Left moves it back a step.
    key(Qt::Key_Space);
    key(Qt::Key_Left);
    EXPECT_NEAR(cursorKey(TCursorId::A), Key(6), 1e-3);
    EXPECT_NEAR(cursorKey(TCursorId::B), Key(21), 1e-3);
    // Shift with the arrows still moves the read-out alone; Ctrl with them pans.
    const QString readout = form->lblCursor->toolTip();
    key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_NE(form->lblCursor->toolTip(), readout);
    EXPECT_NEAR(cursorKey(TCursorId::A), Key(6), 1e-3);
    const QCPRange before = view();
    key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_LT(view().lower, before.lower) << "Ctrl+Left pans";
    EXPECT_NEAR(cursorKey(TCursorId::A), Key(6), 1e-3);
    // Page Down: a tenth of the view (12.5 min) in steps, 75 s: one step.
    key(Qt::Key_PageDown);
    EXPECT_NEAR(cursorKey(TCursorId::A), Key(7), 1e-3);
    key(Qt::Key_Minus);
    key(Qt::Key_Minus); // the whole 25 min: a tenth is 2 steps
    key(Qt::Key_PageDown);
    EXPECT_NEAR(cursorKey(TCursorId::A), Key(9), 1e-3);

    // Delete removes both; the arrow keys pan again.
    key(Qt::Key_Delete);
    EXPECT_FALSE(form->Cursors().AnyPlaced());
    EXPECT_FALSE(form->CursorLines[0]->visible());
    EXPECT_FALSE(form->CursorLines[1]->visible());
    EXPECT_FALSE(form->CursorBand->visible());
    EXPECT_FALSE(form->CursorPanel->isVisible());
    key(Qt::Key_Plus);
    const QCPRange unpanned = view();
    key(Qt::Key_Right);
    EXPECT_GT(view().lower, unpanned.lower) << "no cursors: Right pans";
}

TEST_F(ExplorePlotTools, CursorsByMouseAndThePlotsMenu) {
    // Ctrl+click places A, Ctrl+right-click B, each on the step under the pointer.
    QTest::mouseClick(chart(), Qt::LeftButton, Qt::ControlModifier, pixelAt(Key(3, 30)));
    EXPECT_NEAR(cursorKey(TCursorId::A), Key(3), 1e-3);
    QTest::mouseClick(chart(), Qt::RightButton, Qt::ControlModifier, pixelAt(Key(22, 10)));
    EXPECT_NEAR(cursorKey(TCursorId::B), Key(22), 1e-3);
    EXPECT_EQ(form->Cursors().Active(), TCursorId::B);
    EXPECT_EQ(popup(), nullptr) << "Ctrl+right-click places B, it opens no menu";
    // In the gap: on the nearest step, R0's last (10:09).
    QTest::mouseClick(chart(), Qt::LeftButton, Qt::ControlModifier, pixelAt(Key(12)));
    EXPECT_NEAR(cursorKey(TCursorId::A), Key(9), 1e-3);
    // Averages 10 | 20, 21, 22: 73 / 4.
    EXPECT_EQ(panelRow("Smart sensor 1 Average"),
              (QStringList{"Smart sensor 1 Average", Number(10), Number(18.25), Number(22), "4"}));

    // A right click without a drag: the plot's menu at the pointer.
    QTest::mouseClick(chart(), Qt::RightButton, {}, pixelAt(Key(5, 30)));
    QMenu* menu = popup();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            texts << action->text();
    EXPECT_EQ(texts,
              (QStringList{"Zoom &back\tAlt+Left", "Zoom &forward\tAlt+Right",
                           "&Whole registrations\tHome", "Axis &ranges...", "&Copy plot\tCtrl+C",
                           "Place cursor &A here\tA", "Place cursor &B here\tB",
                           "&Switch the active cursor\tSpace", "Re&move the cursors\tDelete"}));
    QTest::keyClick(menu, Qt::Key_A);
    EXPECT_EQ(popup(), nullptr);
    EXPECT_NEAR(cursorKey(TCursorId::A), Key(5), 1e-3) << "placed where the menu was asked for";
    EXPECT_EQ(form->Cursors().Active(), TCursorId::A);
    // From the keyboard: Shift+F10, then remove them.
    key(Qt::Key_F10, Qt::ShiftModifier);
    menu = popup();
    ASSERT_NE(menu, nullptr);
    QTest::keyClick(menu, Qt::Key_M);
    EXPECT_FALSE(form->Cursors().AnyPlaced());

    // The letters are the plot's: on a radio button of the totals they place nothing.
    form->Totals->rbDay->setFocus();
    QTest::keyClick(form->Totals->rbDay, Qt::Key_A);
    EXPECT_FALSE(form->Cursors().AnyPlaced());
    form->Chart->setFocus();

    // Another set of registrations plotted: no cursors carried over.
    key(Qt::Key_B);
    ASSERT_TRUE(form->Cursors().AnyPlaced());
    form->SelectRegistrations({1});
    EXPECT_FALSE(form->Cursors().AnyPlaced());
    EXPECT_FALSE(form->CursorPanel->isVisible());
}

TEST_F(ExplorePlotTools, CrosshairGivesTheValuesAtThePointer) {
    form->ApplyAxisRanges({static_cast<TWallSeconds>(Key(0)), static_cast<TWallSeconds>(Key(25)),
                           std::make_pair(0.0, 100.0)});
    QApplication::processEvents();
    const QRect plot = chart()->axisRect()->rect();
    // A quarter of the way down the plot: 75 on the left axis, to a pixel.
    const QPoint at(plot.left() + plot.width() / 3, plot.top() + plot.height() / 4);
    QTest::mouseMove(chart(), at - QPoint(2, 2));
    QTest::mouseMove(chart(), at);
    ASSERT_TRUE(form->CrosshairLine->visible());
    EXPECT_DOUBLE_EQ(form->CrosshairLine->point1->pixelPosition().y(), at.y());
    EXPECT_DOUBLE_EQ(form->CrosshairLine->point2->pixelPosition().y(), at.y());
    EXPECT_NEAR(form->CrosshairLine->point1->pixelPosition().x(), plot.left(), 1);
    EXPECT_NEAR(form->CrosshairLine->point2->pixelPosition().x(), plot.right(), 1);
    ASSERT_TRUE(form->CrosshairLabel->visible());
    const QStringList lines = form->CrosshairLabel->text().split('\n');
    ASSERT_EQ(lines.size(), 2) << "the left axis and the pulses' axis: "
                               << form->CrosshairLabel->text().toStdString();
    // 100 over some 500 pixels: a decimal place.
    ASSERT_TRUE(lines[0].endsWith(" W/m²")) << lines[0].toStdString();
    bool ok = false;
    const double value = QLocale::system().toDouble(lines[0].section(' ', 0, 0), &ok);
    ASSERT_TRUE(ok) << lines[0].toStdString();
    const double pixel = 100.0 / plot.height();
    EXPECT_NEAR(value, 75, 1.5 * pixel + 0.05);
    EXPECT_EQ(lines[0].section(' ', 0, 0).size(), Number(value, 1).size()) << "one decimal";
    EXPECT_TRUE(lines[1].endsWith(" Pulses")) << lines[1].toStdString();
    // The vertical line is the read-out's, at the start of the step under the pointer.
    EXPECT_TRUE(form->CursorLine->visible());

    // Over the axes, off the plot: gone; back on it, and gone when the pointer leaves.
    QTest::mouseMove(chart(), QPoint(plot.left() - 10, at.y()));
    EXPECT_FALSE(form->CrosshairLine->visible());
    EXPECT_FALSE(form->CrosshairLabel->visible());
    QTest::mouseMove(chart(), at);
    ASSERT_TRUE(form->CrosshairLine->visible());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(chart(), &leave);
    EXPECT_FALSE(form->CrosshairLine->visible());
    // The keyboard's read-out has no pointer, so no horizontal line.
    QTest::mouseMove(chart(), at);
    key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_FALSE(form->CrosshairLine->visible());
    EXPECT_TRUE(form->CursorLine->visible());
}

TEST_F(ExplorePlotTools, BackAndForwardThroughTheViews) {
    const QCPRange whole = view();
    EXPECT_FALSE(form->btnZoomBack->isEnabled());
    EXPECT_FALSE(form->btnZoomForward->isEnabled());
    key(Qt::Key_Plus);
    const QCPRange zoomed = view();
    key(Qt::Key_Right);
    const QCPRange panned = view();
    // A zoom rectangle with the right button: time and values.
    const QRect plot = chart()->axisRect()->rect();
    const QPoint from = plot.topLeft() + QPoint(plot.width() / 4, plot.height() / 4);
    const QPoint to = plot.center();
    QTest::mousePress(chart(), Qt::RightButton, {}, from);
    QTest::mouseMove(chart(), (from + to) / 2);
    QTest::mouseMove(chart(), to);
    QTest::mouseRelease(chart(), Qt::RightButton, {}, to);
    const QCPRange rectangle = view();
    const QString zoomedText = form->cbYAxis->currentText();
    ASSERT_TRUE(zoomedText.startsWith("Zoomed: ")) << zoomedText.toStdString();
    // Two notches of the wheel in a row are one entry.
    wheel(plot.center(), 1);
    wheel(plot.center(), 1);
    ASSERT_LT(view().size(), rectangle.size());
    EXPECT_TRUE(form->btnZoomBack->isEnabled());

    key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(view(), rectangle) << "the wheel's two notches undone at once";
    EXPECT_EQ(form->cbYAxis->currentText(), zoomedText);
    key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(view(), panned);
    EXPECT_EQ(form->cbYAxis->currentText(), "Auto") << "the value axes as they were";
    QTest::mouseClick(form->btnZoomBack, Qt::LeftButton);
    EXPECT_EQ(view(), zoomed);
    key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(view(), whole);
    EXPECT_FALSE(form->btnZoomBack->isEnabled());
    key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(view(), whole) << "nothing before the first view";

    QTest::mouseClick(form->btnZoomForward, Qt::LeftButton);
    EXPECT_EQ(view(), zoomed);
    key(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(view(), panned);
    EXPECT_TRUE(form->btnZoomForward->isEnabled());
    // A new zoom here drops the views ahead.
    key(Qt::Key_Minus);
    EXPECT_FALSE(form->btnZoomForward->isEnabled());
    const QCPRange out = view();
    key(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(view(), out);

    // A drag with the left button is one entry, Home another.
    key(Qt::Key_Plus);
    const QCPRange beforeDrag = view();
    QTest::mousePress(chart(), Qt::LeftButton, {}, plot.center());
    for (int dx = 10; dx <= 100; dx += 10)
        QTest::mouseMove(chart(), plot.center() + QPoint(dx, 0));
    QTest::mouseRelease(chart(), Qt::LeftButton, {}, plot.center() + QPoint(100, 0));
    const QCPRange dragged = view();
    ASSERT_LT(dragged.lower, beforeDrag.lower);
    key(Qt::Key_Home);
    EXPECT_EQ(view(), whole);
    key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(view(), dragged);
    key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(view(), beforeDrag);

    // Another set of registrations: a history of its own.
    form->SelectRegistrations({0});
    EXPECT_FALSE(form->btnZoomBack->isEnabled());
    EXPECT_FALSE(form->btnZoomForward->isEnabled());
}

TEST_F(ExplorePlotTools, TypedRangesAreCheckedThenShownAsAZoom) {
    key(Qt::Key_Plus);
    const QCPRange before = view();
    // From the plot's menu (right click), by its mnemonic.
    QTest::mouseClick(chart(), Qt::RightButton, {}, pixelAt(Key(12)));
    ASSERT_NE(popup(), nullptr);
    QTest::keyClick(popup(), Qt::Key_R);
    QPointer<TAxisRangesDialog> dialog = rangesDialog();
    ASSERT_NE(dialog, nullptr);
    // It opens with the range in view, and empty value boxes (automatic).
    EXPECT_EQ(dialog->edTimeFrom->text(), "2024-05-20 10:06:15");
    EXPECT_EQ(dialog->edTimeTo->text(), "2024-05-20 10:18:45");
    EXPECT_TRUE(dialog->edValueFrom->text().isEmpty());
    const auto type = [](QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    };
    const auto ok = [&] {
        QTest::mouseClick(dialog->Buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    };
    type(dialog->edTimeFrom, "2024-05-20 10:02:00");
    type(dialog->edTimeTo, "2024-05-20 10:40:00");
    type(dialog->edValueFrom, "0");
    type(dialog->edValueTo, "100");
    ok();
    ASSERT_TRUE(dialog->isVisible()) << "a range past the data is refused";
    EXPECT_TRUE(dialog->lblRangeError->isVisible());
    EXPECT_EQ(dialog->lblRangeError->text(),
              "The time range must lie inside the data plotted, 2024-05-20 10:00:00 to "
              "2024-05-20 10:25:00.");
    EXPECT_EQ(view(), before) << "nothing changes before the ranges are sound";
    type(dialog->edTimeTo, "2024-05-20 10:06:00");
    type(dialog->edValueTo, "-1");
    ok();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->lblRangeError->text(), "The value range must end above where it begins.");
    type(dialog->edValueTo, "100");
    QTest::keyClick(dialog->edValueTo, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return !dialog || !dialog->isVisible(); }));
    EXPECT_NEAR(view().lower, Key(2), 1e-3);
    EXPECT_NEAR(view().upper, Key(6), 1e-3);
    EXPECT_EQ(chart()->yAxis->range(), QCPRange(0, 100));
    EXPECT_EQ(form->cbYAxis->currentText(), "Zoomed: 0 to 100") << "as a zoom rectangle says it";

    // One entry of the history.
    key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(view(), before);
    EXPECT_EQ(form->cbYAxis->currentText(), "Auto");
    key(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(form->cbYAxis->currentText(), "Zoomed: 0 to 100");

    // Opened again it shows the fixed values; emptied, the axis is automatic again.
    form->ShowAxisRangesDialog();
    dialog = rangesDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->edValueFrom->text(), "0");
    EXPECT_EQ(dialog->edValueTo->text(), "100");
    type(dialog->edValueFrom, "");
    type(dialog->edValueTo, "");
    ok();
    ASSERT_TRUE(WaitFor([&] { return !dialog || !dialog->isVisible(); }));
    EXPECT_EQ(form->cbYAxis->currentText(), "Auto");
    EXPECT_NEAR(view().lower, Key(2), 1e-3);
    EXPECT_NEAR(view().upper, Key(6), 1e-3);
}

TEST_F(ExplorePlotTools, CtrlCAndTheMenuCopyThePlotAsAnImage) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    ASSERT_TRUE(clipboard->image().isNull());
    key(Qt::Key_A); // a cursor in the picture too
    key(Qt::Key_C, Qt::ControlModifier);
    const QImage image = clipboard->image();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), chart()->size() * chart()->devicePixelRatio());
    // Not blank: the average's own colour is in it, and more than a few colours.
    const QRgb average = form->Series(Smart1Avg)->pen().color().rgb();
    std::set<QRgb> colours;
    bool averageDrawn = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            colours.insert(pixel);
            averageDrawn =
                averageDrawn || qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel)) == average;
        }
    EXPECT_TRUE(averageDrawn);
    EXPECT_GT(colours.size(), 5u);
    EXPECT_TRUE(form->lblCursor->text().startsWith("The plot was copied to the clipboard"))
        << form->lblCursor->text().toStdString();

    // What follows the pointer stays out: with the crosshair and the read-out's
    // line shown, the same picture, and both are back on the plot afterwards.
    QTest::mouseMove(chart(), pixelAt(Key(5, 30), 0.3));
    ASSERT_TRUE(form->CrosshairLine->visible());
    ASSERT_TRUE(form->CursorLine->visible());
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->image(), image);
    EXPECT_TRUE(form->CrosshairLine->visible());
    EXPECT_TRUE(form->CrosshairLabel->visible());
    EXPECT_TRUE(form->CursorLine->visible());

    // The same from the plot's menu.
    clipboard->clear();
    QTest::mouseClick(chart(), Qt::RightButton, {}, pixelAt(Key(12)));
    ASSERT_NE(popup(), nullptr);
    QTest::keyClick(popup(), Qt::Key_C);
    EXPECT_EQ(clipboard->image().size(), image.size());
    // Ctrl+C in the registrations table is the table's own.
    clipboard->clear();
    form->lbRegistrations->setFocus();
    QTest::keyClick(form->lbRegistrations, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(clipboard->image().isNull());
}
