#include "WindowFit.h"

#include <algorithm>
#include <cmath>

namespace pyralo {

QRect LogicalAvailableGeometry(QSize screenPixels, int taskBarPixels, double devicePixelRatio) {
    // Qt rounds a screen's logical size down.
    const auto logical = [devicePixelRatio](int pixels) {
        return static_cast<int>(std::floor(pixels / devicePixelRatio));
    };
    return QRect(0, 0, logical(screenPixels.width()), logical(screenPixels.height() - taskBarPixels));
}

bool ClientFits(QSize client, const QRect& available) {
    return client.width() + 2 * BorderAllowance <= available.width() &&
           client.height() + TitleBarAllowance + BorderAllowance <= available.height();
}

QRect FitClientGeometry(const QRect& wanted, QSize minimum, const QRect& available) {
    if (available.isEmpty())
        return wanted;
    // The client room: the screen less the frame around the window.
    const QRect room = available.adjusted(BorderAllowance, TitleBarAllowance, -BorderAllowance, -BorderAllowance);
    const QSize size = wanted.size().boundedTo(room.size()).expandedTo(minimum);
    QRect fitted(wanted.topLeft(), size);
    fitted.moveRight(std::min(fitted.right(), room.right()));
    fitted.moveBottom(std::min(fitted.bottom(), room.bottom()));
    fitted.moveLeft(std::max(fitted.left(), room.left()));
    fitted.moveTop(std::max(fitted.top(), room.top()));
    return fitted;
}

} // namespace pyralo
