#include "WindowFitter.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace pyralo {

namespace {

// The window manager frames a window a little after it is mapped; it is looked
// for this often, this many times.
constexpr int FrameCheckMs = 50;
constexpr int FrameChecks = 40;
// Geometry changes this close together are one burst (a window manager's move
// and resize when it maximises a window).
constexpr qint64 BurstMs = 500;

QMargins FrameOf(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                    frame.right() - client.right(), frame.bottom() - client.bottom());
}

// The frame of a window that the window manager has framed already: the next
// one will most likely get the same.
QMargins FrameOfShownWindows(const QWidget& except) {
    for (QWidget* other : QApplication::topLevelWidgets())
        if (other != &except && other->isVisible() &&
            !(other->windowFlags() & Qt::FramelessWindowHint)) {
            const QMargins frame = FrameOf(*other);
            if (!frame.isNull())
                return frame;
        }
    return FrameAllowance;
}

} // namespace

TWindowStart StoredWindowStart(const TGlobalData::TWindowState& stored, QSize design) {
    TWindowStart start;
    start.Design = design;
    if (stored.Left && stored.Top)
        start.Position = QPoint(*stored.Left, *stored.Top);
    if (stored.Width || stored.Height)
        start.Size = QSize(stored.Width.value_or(0), stored.Height.value_or(0));
    start.Maximized = stored.Maximized;
    return start;
}

TWindowFitter::TWindowFitter(QWidget& window, TWindowStart start)
    : QObject(&window), FWindow(window), FStart(std::move(start)) {
    FFrameWatch.setInterval(FrameCheckMs);
    connect(&FFrameWatch, &QTimer::timeout, this, [this] { CheckRealFrame(); });
    Place(FrameOfShownWindows(FWindow));
    FNormal = FSettled = QRect(FWindow.pos(), FWindow.size());
    FNormalSince.start();
    if (FStart.Maximized)
        FWindow.setWindowState(FWindow.windowState() | Qt::WindowMaximized);
    FWindow.installEventFilter(this);
}

QMargins TWindowFitter::Frame() const {
    return FrameOf(FWindow);
}

bool TWindowFitter::FillsScreen() const {
    const QSize outer = FWindow.size().grownBy(Frame());
    const QSize available = Available().size();
    return outer.width() >= available.width() && outer.height() >= available.height();
}

bool TWindowFitter::Normal() const {
    return !(FWindow.windowState() &
             (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
}

QRect TWindowFitter::Available() const {
    const QScreen* screen = nullptr;
    if (FWindow.isVisible())
        screen = FWindow.screen();
    else if (FStart.Position)
        screen = QGuiApplication::screenAt(*FStart.Position);
    if (!screen && FStart.Near)
        screen = FStart.Near->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void TWindowFitter::Place(const QMargins& frame) {
    const QRect available = Available();
    if (available.isEmpty())
        return;
    TWindowRequest request;
    request.Available = available;
    request.Frame = frame;
    request.Design = FStart.Design;
    if (FWindow.isVisible()) {
        // Shown: the place it has now, only fitted with the real frame. Before it is
        // shown its layout's minimum is not final; the layout keeps the window from
        // shrinking below it anyway.
        request.Minimum = FWindow.minimumSizeHint().expandedTo(FWindow.minimumSize());
        request.Position = FWindow.pos();
        request.Size = FWindow.size();
    } else {
        request.Position = FStart.Position;
        request.Size = FStart.Size;
        request.Cascade = FStart.Cascade;
    }
    const TWindowPlace place = PlaceWindow(request);
    FWindow.move(place.FramePosition);
    FWindow.resize(place.Client);
    FPlacedSize = FWindow.size();
}

void TWindowFitter::CheckRealFrame() {
    if (!FWindow.isVisible() || !Normal()) {
        FFrameWatch.stop();
        return;
    }
    const QMargins frame = Frame();
    if (frame.isNull() && ++FFrameChecks < FrameChecks)
        return;
    FFrameWatch.stop();
    // No frame at all (no window manager, or none that frames): the guess was
    // generous enough.
    if (frame.isNull())
        return;
    // Placed with a guessed frame: only a window that does not lie whole on its
    // screen with the real one is placed again, and only while it has the size
    // it was given here. A size its user or its program gave it since (before
    // the window manager got round to framing it) is theirs, and stays.
    if (FWindow.size() != FPlacedSize)
        return;
    const QRect available = Available();
    if (!available.isEmpty() &&
        !available.contains(QRect(FWindow.pos(), FWindow.size().grownBy(frame))))
        Place(frame);
}

bool TWindowFitter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &FWindow) {
        switch (event->type()) {
        case QEvent::Show:
            FFrameChecks = 0;
            FFrameWatch.start();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (Normal() && QRect(FWindow.pos(), FWindow.size()) != FNormal) {
                // A burst of changes keeps the place from before it as the settled one.
                if (FNormalSince.elapsed() >= BurstMs)
                    FSettled = FNormal;
                FNormal = QRect(FWindow.pos(), FWindow.size());
                FNormalSince.start();
            }
            break;
        case QEvent::WindowStateChange:
            // Some window managers resize before they say the window is maximised:
            // that was no normal place.
            if (!Normal() && FNormal == QRect(FWindow.pos(), FWindow.size()) && FillsScreen())
                FNormal = FSettled;
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace pyralo
