// Whether and how the main window fits a screen. Laptops of 1366 x 768 at 100 %
// and full-HD screens at 150 % scaling leave about 1280 x 690 logical pixels once
// the task bar is taken off; the window (its client area plus title bar) must fit
// there with nothing cut off.
#pragma once

#include <QRect>
#include <QSize>

namespace pyralo {

// Room a window manager's title bar and borders take around the client area, in
// logical pixels (generous: themes differ).
inline constexpr int TitleBarAllowance = 34;
inline constexpr int BorderAllowance = 4;

// The logical available area of a screen of the given pixel size whose task bar
// takes taskBarPixels rows at the bottom, at a device pixel ratio.
QRect LogicalAvailableGeometry(QSize screenPixels, int taskBarPixels, double devicePixelRatio);

// True when a client area of this size, with title bar and borders, fits available.
bool ClientFits(QSize client, const QRect& available);

// The client geometry to use: the wanted one shrunk to the available room (less
// title bar and borders), never below minimum, and moved onto the screen.
QRect FitClientGeometry(const QRect& wanted, QSize minimum, const QRect& available);

} // namespace pyralo
