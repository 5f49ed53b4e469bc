// The data explorer's view: the visible time range kept inside the data, zoom and
// pan by keyboard, the zoom rectangle dragged with the mouse, the history of
// views (back and forward), typed axis ranges, the plot copied to the clipboard,
// the plot's menu, and the keys of the plot and its cursors.
//
// The arrow keys pan the view, except while cursor A or B is placed: then they
// move the active cursor a time step, and Ctrl with them pans. Shift with them
// always moves the read-out a step.
#include "frmExplore.h"

#include "AxisRangesDialog.h"

#include <qcustomplot.h>

#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <utility>

namespace pyralo {

void TExploreForm::ResetView() {
    SetValueZoomed(false);
    SetVisibleRange(FTimeline.Start(), FTimeline.End());
}

void TExploreForm::SetVisibleRange(double Lo, double Hi) {
    ShowVisibleRange(Lo, Hi);
    Chart->replot(QCustomPlot::rpQueuedReplot);
}

void TExploreForm::ShowVisibleRange(double Lo, double Hi) {
    const double dataLo = FTimeline.Start(), dataHi = FTimeline.End();
    const double dataWidth = dataHi - dataLo;
    if (!(dataWidth > 0)) {
        // No steps (or no interval): the range is the single instant Begin, shown a
        // second either side since an axis range cannot be empty.
        Lo = dataLo - 1;
        Hi = dataLo + 1;
    } else {
        if (Hi < Lo)
            std::swap(Lo, Hi);
        // Zooming in stops at a couple of time steps.
        const double minWidth =
            std::min(dataWidth, std::max(2 * FTimeline.ShortestInterval(), 1.0));
        if (Hi - Lo < minWidth) {
            const double centre = (Lo + Hi) / 2;
            Lo = centre - minWidth / 2;
            Hi = centre + minWidth / 2;
        }
        // Panning and zooming out stay inside the data.
        if (Hi - Lo >= dataWidth) {
            Lo = dataLo;
            Hi = dataHi;
        } else if (Lo < dataLo) {
            Hi += dataLo - Lo;
            Lo = dataLo;
        } else if (Hi > dataHi) {
            Lo -= Hi - dataHi;
            Hi = dataHi;
        }
    }
    FInRangeChange = true;
    Chart->xAxis->setRange(Lo, Hi);
    FInRangeChange = false;
    RefreshSeriesData();
    ApplyValueAxes();
}

void TExploreForm::ZoomBy(double Factor) {
    const QCPRange range = Chart->xAxis->range();
    const double half = range.size() * Factor / 2;
    SetVisibleRange(range.center() - half, range.center() + half);
}

void TExploreForm::PanBy(double Fraction) {
    const QCPRange range = Chart->xAxis->range();
    const double shift = range.size() * Fraction;
    SetVisibleRange(range.lower + shift, range.upper + shift);
}

void TExploreForm::keyPressEvent(QKeyEvent* event) {
    // The registration list keeps its own arrow keys; elsewhere they move the plot.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // The cursors' keys and Ctrl+C act on the plot alone: a letter or Space on a
    // radio button of the totals is not meant for them, and the registrations
    // table copies its cell and lets Ctrl+C on.
    const bool onPlot = Chart->hasFocus();
    if (event->matches(QKeySequence::Copy)) {
        if (onPlot)
            CopyPlot();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        ZoomBy(0.5);
        RecordView(KeyRun(event));
        return;
    case Qt::Key_Minus:
        ZoomBy(2);
        RecordView(KeyRun(event));
        return;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        if (modifiers & Qt::AltModifier)
            break; // back and forward: the window's shortcuts
        const int direction = event->key() == Qt::Key_Left ? -1 : 1;
        // Shift moves the read-out's cursor a time step, as the mouse would.
        if (modifiers == Qt::ShiftModifier) {
            MoveCursorBy(direction);
        } else if ((modifiers & Qt::ControlModifier) || !FCursors.AnyPlaced()) {
            PanBy(0.25 * direction);
            RecordView(KeyRun(event));
        } else {
            MoveActiveCursor(direction);
        }
        return;
    }
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (!onPlot || !FCursors.AnyPlaced())
            break;
        MoveActiveCursor((event->key() == Qt::Key_PageUp ? -1 : 1) * StepsInTenthOfView());
        return;
    case Qt::Key_A:
    case Qt::Key_B:
        if (!onPlot || modifiers != Qt::NoModifier)
            break;
        PlaceCursor(event->key() == Qt::Key_A ? TCursorId::A : TCursorId::B);
        return;
    case Qt::Key_Space:
        if (!onPlot || modifiers != Qt::NoModifier || !FCursors.AnyPlaced())
            break;
        SwitchActiveCursor();
        return;
    case Qt::Key_Delete:
        if (!onPlot || !FCursors.AnyPlaced())
            break;
        RemoveCursors();
        return;
    case Qt::Key_F10:
        if (modifiers != Qt::ShiftModifier)
            break;
        ShowPlotMenu(PlotMenuPlace(), std::nullopt);
        return;
    case Qt::Key_Home:
        ResetView();
        RecordView();
        return;
    case Qt::Key_Escape:
        // A work window (zoomed, perhaps unsaved) is closed with OK or the window's
        // close button, never by a stray Escape.
        return;
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}

int TExploreForm::KeyRun(const QKeyEvent* event) {
    // A key held down is one entry of the history; each press of its own is one.
    if (!event->isAutoRepeat() || FKeyRun == 0)
        FKeyRun = NewRun();
    return FKeyRun;
}

void TExploreForm::RangeChanged() {
    if (FInRangeChange)
        return;
    const QCPRange range = Chart->xAxis->range();
    // The chart's wheel zoom and drag replot it themselves once the range has
    // changed: a replot of ours as well would draw every step twice.
    ShowVisibleRange(range.lower, range.upper);
    // A turn of the wheel, notch after notch, is one entry of the history; a drag
    // is one when the mouse is let go.
    if (FWheelPending) {
        FWheelPending = false;
        if (!FWheelClock.isValid() || FWheelClock.elapsed() > 500)
            FWheelRun = NewRun();
        FWheelClock.start();
        RecordView(FWheelRun);
    }
}

void TExploreForm::MousePressed(QMouseEvent* event) {
    FPressPixel = event->position().toPoint();
    FWheelPending = false;
    // Ctrl with a click places a cursor: the left button A, the right one B.
    if (event->modifiers() & Qt::ControlModifier) {
        Chart->setSelectionRectMode(QCP::srmNone);
        if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
            PlaceCursor(event->button() == Qt::LeftButton ? TCursorId::A : TCursorId::B,
                        Chart->xAxis->pixelToCoord(event->position().x()));
        return;
    }
    // The right button, or Shift with the left, drags a zoom rectangle; the left pans.
    const bool rectangle = event->button() == Qt::RightButton ||
                           (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier));
    Chart->setSelectionRectMode(rectangle ? QCP::srmCustom : QCP::srmNone);
}

void TExploreForm::MouseReleased(QMouseEvent* event) {
    // The chart reports the release before it ends a zoom rectangle (which
    // records itself): what changed by now is a drag.
    RecordView();
    const bool click = (event->position().toPoint() - FPressPixel).manhattanLength() <= 3;
    // A right click without a drag asks for the plot's menu, at the pointer.
    if (event->button() == Qt::RightButton && click && !(event->modifiers() & Qt::ControlModifier))
        ShowPlotMenu(event->position().toPoint(),
                     Chart->xAxis->pixelToCoord(event->position().x()));
}

bool TExploreForm::ChartEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::Leave:
        HideCrosshair();
        return false;
    case QEvent::ContextMenu:
        // The menu key; a right click opens the menu when let go without a drag,
        // since pressed it may start a zoom rectangle.
        if (static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard)
            ShowPlotMenu(PlotMenuPlace(), std::nullopt);
        return true;
    default:
        return false;
    }
}

void TExploreForm::ZoomToRect(const QRect& pixels) {
    Chart->setSelectionRectMode(QCP::srmNone);
    if (pixels.width() < 3 && pixels.height() < 3)
        return;
    const QRect r = pixels.normalized();
    if (r.height() >= 3) {
        for (QCPAxis* axis : {Chart->yAxis, Chart->yAxis2, PulseAxis})
            axis->setRange(axis->pixelToCoord(r.bottom()), axis->pixelToCoord(r.top()));
        SetValueZoomed(true);
    }
    if (r.width() >= 3)
        SetVisibleRange(Chart->xAxis->pixelToCoord(r.left()), Chart->xAxis->pixelToCoord(r.right()));
    else
        Chart->replot(QCustomPlot::rpQueuedReplot);
    RecordView();
}

void TExploreForm::BuildPlotTools() {
    const auto tool = [this](const QString& name, const QString& text, QStyle::StandardPixmap icon,
                             const QString& tip) {
        auto* button = new QToolButton(this);
        button->setObjectName(name);
        button->setText(text);
        button->setIcon(style()->standardIcon(icon));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setToolTip(tip);
        return button;
    };
    btnZoomBack = tool(QStringLiteral("btnZoomBack"), QStringLiteral("Back"), QStyle::SP_ArrowBack,
                       QStringLiteral("Back to the view before this one (Alt+Left)"));
    btnZoomForward =
        tool(QStringLiteral("btnZoomForward"), QStringLiteral("Forward"), QStyle::SP_ArrowForward,
             QStringLiteral("Forward to the view you went back from (Alt+Right)"));
    connect(btnZoomBack, &QToolButton::clicked, this, [this] { ZoomBack(); });
    connect(btnZoomForward, &QToolButton::clicked, this, [this] { ZoomForward(); });
    // Window-wide: the registration list and the legend have no use for them.
    connect(new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), this), &QShortcut::activated, this,
            [this] { ZoomBack(); });
    connect(new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Right), this), &QShortcut::activated, this,
            [this] { ZoomForward(); });

    btnPlotMenu = new QToolButton(this);
    btnPlotMenu->setObjectName(QStringLiteral("btnPlotMenu"));
    btnPlotMenu->setText(QStringLiteral("&Plot"));
    btnPlotMenu->setPopupMode(QToolButton::InstantPopup);
    btnPlotMenu->setToolButtonStyle(Qt::ToolButtonTextOnly);
    btnPlotMenu->setToolTip(QStringLiteral(
        "Views, axis ranges, copy the plot, cursors A and B (also right-click on the plot)"));
    auto* menu = new QMenu(btnPlotMenu);
    menu->setObjectName(QStringLiteral("PlotToolsMenu"));
    btnPlotMenu->setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        FillPlotMenu(*menu, std::nullopt);
        // The window's panels belong in the window's menu, not in the plot's own.
        menu->addSeparator();
        AddTotalsEntry(*menu);
    });
    UpdateZoomButtons();
}

QMenu* TExploreForm::PlotMenu(std::optional<double> At) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("PlotMenu"));
    FillPlotMenu(*menu, At);
    return menu;
}

void TExploreForm::FillPlotMenu(QMenu& Menu, std::optional<double> At) {
    // The keys stand beside each entry (after the tab); they are the plot's own,
    // handled there, so the menu takes none from it.
    const auto add = [this, &Menu](const QString& text, bool enabled, auto action) {
        QAction* a = Menu.addAction(text);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, action);
    };
    add(QStringLiteral("Zoom &back\tAlt+Left"), FZoomHistory.CanGoBack(), [this] { ZoomBack(); });
    add(QStringLiteral("Zoom &forward\tAlt+Right"), FZoomHistory.CanGoForward(),
        [this] { ZoomForward(); });
    add(QStringLiteral("&Whole registrations\tHome"), true, [this] {
        ResetView();
        RecordView();
    });
    // A registration without steps has no range to type.
    add(QStringLiteral("Axis &ranges..."), FTimeline.End() > FTimeline.Start(),
        [this] { ShowAxisRangesDialog(); });
    add(QStringLiteral("&Copy plot\tCtrl+C"), true, [this] { CopyPlot(); });
    Menu.addSeparator();
    const QString here = At ? QStringLiteral(" here") : QString();
    add(QStringLiteral("Place cursor &A%1\tA").arg(here), !FTimeline.Empty(),
        [this, At] { PlaceCursor(TCursorId::A, At); });
    add(QStringLiteral("Place cursor &B%1\tB").arg(here), !FTimeline.Empty(),
        [this, At] { PlaceCursor(TCursorId::B, At); });
    add(QStringLiteral("&Switch the active cursor\tSpace"), FCursors.AnyPlaced(),
        [this] { SwitchActiveCursor(); });
    add(QStringLiteral("Re&move the cursors\tDelete"), FCursors.AnyPlaced(),
        [this] { RemoveCursors(); });
}

QPoint TExploreForm::PlotMenuPlace() const {
    // From the keyboard: at the read-out's line, else in the middle of the plot.
    const QRect plot = Chart->axisRect()->rect();
    if (CursorLine->visible())
        return {static_cast<int>(Chart->xAxis->coordToPixel(CursorLine->point1->key())),
                plot.center().y()};
    return plot.center();
}

void TExploreForm::ShowPlotMenu(const QPoint& Pixel, std::optional<double> At) {
    QMenu* menu = PlotMenu(At);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(Chart->mapToGlobal(Pixel));
}

TViewState TExploreForm::ViewNow() const {
    TViewState view;
    view.From = Chart->xAxis->range().lower;
    view.To = Chart->xAxis->range().upper;
    if (FValueZoomed) {
        view.Values.emplace();
        for (const QCPAxis* axis : {Chart->yAxis, Chart->yAxis2, PulseAxis})
            view.Values->emplace_back(axis->range().lower, axis->range().upper);
    }
    // While zoomed the box shows the zoom; the choice under it is the one before.
    view.YAxisChoice =
        FValueZoomed ? cbYAxis->property("choiceBeforeZoom").toInt() : cbYAxis->currentIndex();
    return view;
}

void TExploreForm::RestoreView(const TViewState& View) {
    SetValueZoomed(false);
    {
        const QSignalBlocker blocker(cbYAxis);
        cbYAxis->setCurrentIndex(std::clamp(View.YAxisChoice, 0, cbYAxis->count() - 1));
    }
    if (View.Values) {
        QCPAxis* const axes[] = {Chart->yAxis, Chart->yAxis2, PulseAxis};
        for (size_t i = 0; i < View.Values->size() && i < 3; ++i)
            axes[i]->setRange((*View.Values)[i].first, (*View.Values)[i].second);
        SetValueZoomed(true);
    }
    SetVisibleRange(View.From, View.To);
    UpdateZoomButtons();
}

void TExploreForm::RecordView(int Run) {
    FZoomHistory.Record(ViewNow(), Run);
    UpdateZoomButtons();
}

void TExploreForm::ResetPlotTools() {
    // A new set of registrations: cursors, crosshair and views of the last one go.
    FCursors.Clear();
    ShowCursors();
    HideCrosshair();
    FZoomHistory.Reset(ViewNow());
    UpdateZoomButtons();
}

void TExploreForm::UpdateZoomButtons() {
    if (!btnZoomBack)
        return;
    btnZoomBack->setEnabled(FZoomHistory.CanGoBack());
    btnZoomForward->setEnabled(FZoomHistory.CanGoForward());
}

void TExploreForm::ZoomBack() {
    if (const std::optional<TViewState> view = FZoomHistory.Back())
        RestoreView(*view);
}

void TExploreForm::ZoomForward() {
    if (const std::optional<TViewState> view = FZoomHistory.Forward())
        RestoreView(*view);
}

void TExploreForm::ShowAxisRangesDialog() {
    if (!(FTimeline.End() > FTimeline.Start()))
        return;
    TAxisRangesChoice choice;
    choice.DataFrom = static_cast<TWallSeconds>(std::llround(FTimeline.Start()));
    choice.DataTo = static_cast<TWallSeconds>(std::llround(FTimeline.End()));
    const auto inView = VisibleRowRange();
    choice.From = inView ? inView->first : choice.DataFrom;
    choice.To = inView ? inView->second : choice.DataTo;
    // The view zooms in no further than a couple of steps (ShowVisibleRange).
    const double shortest = std::min(FTimeline.End() - FTimeline.Start(),
                                     std::max(2 * FTimeline.ShortestInterval(), 1.0));
    choice.ShortestRange = static_cast<TWallSeconds>(std::ceil(shortest));
    choice.ValueAxis = Chart->yAxis->label();
    if (FValueZoomed)
        choice.Values = std::make_pair(Chart->yAxis->range().lower, Chart->yAxis->range().upper);
    auto* dialog = new TAxisRangesDialog(choice, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        if (dialog->Ranges())
            ApplyAxisRanges(*dialog->Ranges());
    });
    dialog->open();
}

void TExploreForm::ApplyAxisRanges(const TAxisRanges& Ranges) {
    // Typed values fix the left axis as a zoom rectangle does, and the Y-axis box
    // says so; the other value axes stay as they are shown now.
    if (Ranges.Values) {
        Chart->yAxis->setRange(Ranges.Values->first, Ranges.Values->second);
        SetValueZoomed(true);
    } else {
        SetValueZoomed(false);
    }
    SetVisibleRange(static_cast<double>(Ranges.From), static_cast<double>(Ranges.To));
    RecordView();
}

void TExploreForm::CopyPlot() {
    // The chart as it is drawn, cursors A and B included; what follows the
    // pointer and the focus frame (the window's, not the plot's) stay out.
    const std::array<bool, 3> shown = HidePointerItems();
    const QImage image = Chart->toPixmap().toImage();
    RestorePointerItems(shown);
    QGuiApplication::clipboard()->setImage(image);
    ShowCursorText(
        QStringLiteral("The plot was copied to the clipboard as an image of %1 x %2 pixels.")
            .arg(image.width())
            .arg(image.height()));
}

} // namespace pyralo
