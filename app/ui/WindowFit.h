// Whether and how a window fits a screen. Laptops of 1366 x 768 at 100 % and
// full-HD screens at 150 % scaling leave about 1280 x 690 logical pixels once
// the task bar is taken off; a window, its client area and the window manager's
// frame around it, must lie inside that with nothing cut off.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace pyralo {

// Room a window manager's title bar and borders take around the client area, in
// logical pixels, while the real frame is not known yet (before a window is first
// shown); generous, as themes differ.
inline constexpr int TitleBarAllowance = 34;
inline constexpr int BorderAllowance = 4;
inline constexpr QMargins FrameAllowance{BorderAllowance, TitleBarAllowance, BorderAllowance,
                                         BorderAllowance};

// Each further window of a kind opens this far down and right of the one before.
inline constexpr int CascadeStep = 28;

// Without a stored size a window takes this share of a large screen, or all of
// a screen on which its design size would take more than that.
inline constexpr double LargeScreenShare = 0.8;

// The logical available area of a screen of the given pixel size whose task bar
// takes taskBarPixels rows at the bottom, at a device pixel ratio.
QRect LogicalAvailableGeometry(QSize screenPixels, int taskBarPixels, double devicePixelRatio);

// True when a client area of this size, with title bar and borders, fits available.
bool ClientFits(QSize client, const QRect& available);

// Where a top-level window is to open.
struct TWindowRequest {
    // The screen's available area and the frame around the client area.
    QRect Available;
    QMargins Frame;
    // The client size without a stored one, and the smallest the layout allows.
    QSize Design;
    QSize Minimum;
    // From the settings file: the frame's top left and the client size.
    std::optional<QPoint> Position;
    std::optional<QSize> Size;
    // Windows of the same kind already open.
    int Cascade = 0;
};

struct TWindowPlace {
    QPoint FramePosition; // what QWidget::move takes for a window
    QSize Client;         // what QWidget::resize takes
    // The frame and client area together, on the screen.
    QRect FrameRect(const QMargins& frame) const {
        return QRect(FramePosition, Client.grownBy(frame));
    }
};

// The stored place, or a size from the design size and the screen centred, moved
// and shrunk until frame and client lie inside the available area; never smaller
// than the minimum. A cascaded window shrinks rather than slide back over the one
// before it.
TWindowPlace PlaceWindow(const TWindowRequest& request);

} // namespace pyralo
