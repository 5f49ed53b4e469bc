#include "WindowFit.h"

#include <algorithm>
#include <cmath>

namespace pyralo {

QRect LogicalAvailableGeometry(QSize screenPixels, int taskBarPixels, double devicePixelRatio) {
    // Qt rounds a screen's logical size down.
    const auto logical = [devicePixelRatio](int pixels) {
        return static_cast<int>(std::floor(pixels / devicePixelRatio));
    };
    return QRect(0, 0, logical(screenPixels.width()),
                 logical(screenPixels.height() - taskBarPixels));
}

bool ClientFits(QSize client, const QRect& available) {
    return client.grownBy(FrameAllowance).width() <= available.width() &&
           client.grownBy(FrameAllowance).height() <= available.height();
}

namespace {

// The first coordinate at which a length fits between low and high (one past the
// end); low when it does not fit at all.
int Clamp(int position, int length, int low, int high) {
    return std::max(low, std::min(position, high - length));
}

} // namespace

TWindowPlace PlaceWindow(const TWindowRequest& request) {
    const QRect& available = request.Available;
    const QSize room = available.size().shrunkBy(request.Frame);
    QSize wanted = request.Design;
    if (request.Size) {
        // A stored size of nothing (a half-written entry) keeps the design size.
        if (request.Size->width() > 0)
            wanted.setWidth(request.Size->width());
        if (request.Size->height() > 0)
            wanted.setHeight(request.Size->height());
    } else {
        const QSize share(static_cast<int>(room.width() * LargeScreenShare),
                          static_cast<int>(room.height() * LargeScreenShare));
        // A screen on which the design nearly fills the room (a laptop's) gets
        // all of it; a larger one a share, more than the design.
        wanted = wanted.width() > share.width() || wanted.height() > share.height()
                     ? room
                     : wanted.expandedTo(share);
    }
    QSize client = wanted.boundedTo(room).expandedTo(request.Minimum);

    const int step = request.Cascade * CascadeStep;
    QPoint position =
        request.Position
            ? *request.Position
            : available.center() - QRect(QPoint(), client.grownBy(request.Frame)).center();
    position += QPoint(step, step);
    if (request.Cascade > 0) {
        const QSize fromHere(available.x() + available.width() - position.x(),
                             available.y() + available.height() - position.y());
        client = client.boundedTo(fromHere.shrunkBy(request.Frame)).expandedTo(request.Minimum);
    }
    const QSize outer = client.grownBy(request.Frame);
    position.setX(
        Clamp(position.x(), outer.width(), available.left(), available.x() + available.width()));
    position.setY(
        Clamp(position.y(), outer.height(), available.top(), available.y() + available.height()));
    return {position, client};
}

} // namespace pyralo
