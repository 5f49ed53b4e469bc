#include "CosmeticLinePixels.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace pyralo {
namespace {

// Device pixels to 26.6 fixed point, truncated as the raster engine does.
int Fixed26(double V) {
    return static_cast<int>(V * 64.);
}

// A / B in 16.16 fixed point, truncated.
int Fixed16Ratio(int A, int B) {
    return static_cast<int>(static_cast<int64_t>(A) * 65536 / B);
}

int SwapCaps(int Caps) {
    return ((Caps & 1) << 1) | ((Caps & 2) >> 1);
}

} // namespace

void TCosmeticLinePixels::AddPolyline(const QPointF* Points, int Count, bool SquareCaps,
                                      std::vector<TPixelRun>& Runs) {
    // Every polyline starts afresh: nothing before it takes part in its joins.
    FLast = TPixel();
    FLastDirection = NoDirection;
    FLastAxisAligned = false;
    if (Count < 2)
        return;
    QPointF from = Points[0];
    int caps = SquareCaps ? CapBegin : NoCaps;
    for (int i = 1; i < Count; ++i) {
        if (SquareCaps && i == Count - 1)
            caps |= CapEnd;
        const bool drawn = AddSegment(from, Points[i], caps, Runs);
        // A segment that set nothing leaves the next to start where it started,
        // so a run of tiny steps cannot leave a gap; never at the two ends.
        if (drawn || i == 1 || i == Count - 1)
            from = Points[i];
        caps = NoCaps;
    }
}

bool TCosmeticLinePixels::ClipSegment(QPointF& From, QPointF& To) {
    double x1 = From.x(), y1 = From.y(), x2 = To.x(), y2 = To.y();
    // Cut to a pixel beyond the device on each side, in floating point, the
    // way the raster engine does before it goes to fixed point: first where x
    // leaves its bounds, then where y does. An end that is cut off takes no
    // part in the next join. False when nothing is left.
    auto cut = [this](double& a1, double& b1, double& a2, double& b2, double lo, double hi) {
        if (a1 < lo) {
            if (a2 <= lo)
                return false;
            b1 += (b2 - b1) / (a2 - a1) * (lo - a1);
            a1 = lo;
        } else if (a1 > hi) {
            if (a2 >= hi)
                return false;
            b1 += (b2 - b1) / (a2 - a1) * (hi - a1);
            a1 = hi;
        }
        if (a2 < lo) {
            FLast.X = INT_MIN;
            b2 += (b2 - b1) / (a2 - a1) * (lo - a2);
            a2 = lo;
        } else if (a2 > hi) {
            FLast.X = INT_MIN;
            b2 += (b2 - b1) / (a2 - a1) * (hi - a2);
            a2 = hi;
        }
        return true;
    };
    if (!cut(x1, y1, x2, y2, FXMin, FXMax) || !cut(y1, x1, y2, x2, FYMin, FYMax)) {
        FLast.X = INT_MIN;
        return true;
    }
    From = QPointF(x1, y1);
    To = QPointF(x2, y2);
    return false;
}

bool TCosmeticLinePixels::AddSegment(QPointF From, QPointF To, int Caps,
                                     std::vector<TPixelRun>& Runs) {
    bool drawn = std::abs(To.x() - From.x()) + std::abs(To.y() - From.y()) >= 1.0;
    if (ClipSegment(From, To))
        return true;
    const int x1 = Fixed26(From.x()), y1 = Fixed26(From.y());
    const int x2 = Fixed26(To.x()), y2 = Fixed26(To.y());

    // Walk the axis the line runs along most (major), one pixel per step, and
    // follow the other (minor) in 16.16. Ties go to the horizontal walk.
    const bool vertical = std::abs(x2 - x1) < std::abs(y2 - y1);
    int major1 = vertical ? y1 : x1, minor1 = vertical ? x1 : y1;
    int major2 = vertical ? y2 : x2, minor2 = vertical ? x2 : y2;
    if (major1 == major2)
        return true; // no length at all
    auto pixelAt = [vertical](int minor, int major) {
        return vertical ? TPixel{minor, major} : TPixel{major, minor};
    };
    auto majorOf = [vertical](const TPixel& p) { return vertical ? p.Y : p.X; };

    int direction = vertical ? Down : Right;
    const int axis = vertical ? Vertical : Horizontal;
    bool reversed = false;
    if (major1 > major2) {
        std::swap(major1, major2);
        std::swap(minor1, minor2);
        Caps = SwapCaps(Caps);
        direction = vertical ? Up : Left;
        reversed = true;
    }
    const int step = Fixed16Ratio(minor2 - minor1, major2 - major1);
    int minor = minor1 * 1024;
    // Turning back along the same axis: the turn gets a cap of its own.
    if ((FLastDirection ^ axis) == direction)
        Caps |= reversed ? CapEnd : CapBegin;
    if (Caps & CapBegin) {
        major1 -= 32;
        minor -= step >> 1;
    }
    if (Caps & CapEnd)
        major2 += 32;

    int major = (major1 + 32) >> 6;
    int majorEnd = (major2 + 32) >> 6;
    // A begin cap must not step back over the pixel the previous segment ended on.
    if ((Caps & CapBegin) && majorOf(FLast) == major + 1)
        ++major;

    TPixel last = FLast;
    if (major != majorEnd) {
        minor += ((major * 64) + (step > 0 ? 32 : 0) - major1) * step >> 6;
        TPixel first = pixelAt(minor >> 16, major);
        last = pixelAt((minor + (majorEnd - major - 1) * step) >> 16, majorEnd - 1);
        if (reversed)
            std::swap(first, last);

        const bool axisAligned = std::abs(step) < (1 << 14);
        if (FLast.X > INT_MIN) {
            if (first == FLast) {
                // The join's pixel is set already.
                if (reversed) {
                    --majorEnd;
                } else {
                    ++major;
                    minor += step;
                }
            } else if (FLastDirection != direction &&
                       ((axisAligned && FLastAxisAligned && FLast.X != first.X &&
                         FLast.Y != first.Y) ||
                        std::abs(FLast.X - first.X) > 1 || std::abs(FLast.Y - first.Y) > 1)) {
                // The corner would be open: one more pixel closes it.
                if (reversed) {
                    ++majorEnd;
                } else {
                    --major;
                    minor -= step;
                }
            } else if (FLastDirection == direction && std::abs(FLast.X - first.X) <= 1 &&
                       std::abs(FLast.Y - first.Y) > 1) {
                minor += step >> 1;
                const int lastMinor =
                    reversed ? minor >> 16 : (minor + (majorEnd - major - 1) * step) >> 16;
                last = pixelAt(lastMinor, majorOf(last));
            }
        }
        FLastDirection = direction;
        FLastAxisAligned = axisAligned;

        // At least one pixel, then one per major step; runs of equal minor.
        int remaining = std::max(1, majorEnd - major);
        int64_t at = minor;
        while (remaining > 0) {
            const int m = static_cast<int>(at >> 16);
            int64_t count = remaining;
            if (step > 0)
                count = ((static_cast<int64_t>(m + 1) << 16) - at + step - 1) / step;
            else if (step < 0)
                count = (at - (static_cast<int64_t>(m) << 16)) / -step + 1;
            const int length = static_cast<int>(std::min<int64_t>(count, remaining));
            const TPixel start = pixelAt(m, major);
            Runs.push_back({start.X, start.Y, length, vertical});
            at += static_cast<int64_t>(length) * step;
            major += length;
            remaining -= length;
        }
        drawn = true;
    }
    FLast = last;
    return drawn;
}

} // namespace pyralo
