// The pixels an aliased, one-pixel (cosmetic) solid polyline sets in Qt's raster
// engine, worked out as runs instead of being blended one by one. The explorer's
// step lines cover whole pixel columns at wide views, and painting those columns
// as runs costs a fraction of the per-pixel path while giving the very pixels it
// gives.
//
// The rules followed are the raster engine's, as observable: coordinates in
// 26.6 fixed point (truncated), a pixel set where the line crosses its centre
// line along the major axis, 16.16 stepping along the minor axis, square caps
// reaching half a pixel beyond the ends, one pixel added where two segments
// would leave a corner open and none drawn twice at a join, and a segment too
// short to set a pixel leaving the next one to start where it started.
// test_explore_graph renders random and hand-made polylines both ways and
// compares the images, so a Qt whose rules differ is caught there.
#pragma once

#include <QPointF>

#include <climits>
#include <vector>

namespace pyralo {

// Length pixels from (X, Y), downwards when Vertical, else to the right.
struct TPixelRun {
    int X;
    int Y;
    int Length;
    bool Vertical;
};

class TCosmeticLinePixels {
public:
    // Lines are cut at a pixel beyond the device's Width x Height pixels.
    TCosmeticLinePixels(int Width, int Height)
        : FXMin(-1), FXMax(Width + 1), FYMin(-1), FYMax(Height + 1) {}

    // Appends the runs of one polyline in device coordinates, as one
    // QPainter::drawPolyline call draws it. SquareCaps: the pen's cap style is
    // not Qt::FlatCap. The polyline must be open (first point not equal to the
    // last) and every coordinate finite.
    void AddPolyline(const QPointF* Points, int Count, bool SquareCaps,
                     std::vector<TPixelRun>& Runs);

private:
    enum TDirection {
        NoDirection = 0,
        Down = 1,
        Up = 2,
        Right = 4,
        Left = 8,
        Vertical = 3,
        Horizontal = 12
    };
    enum TCaps { NoCaps = 0, CapBegin = 1, CapEnd = 2 };
    struct TPixel {
        int X = INT_MIN;
        int Y = INT_MIN;
        bool operator==(const TPixel&) const = default;
    };

    // Cuts the segment to the bounds; true when nothing of it is left.
    bool ClipSegment(QPointF& From, QPointF& To);
    // One segment; false when it set no pixel and was shorter than a pixel (the
    // next segment then starts where this one started).
    bool AddSegment(QPointF From, QPointF To, int Caps, std::vector<TPixelRun>& Runs);

    double FXMin, FXMax, FYMin, FYMax;
    TPixel FLast; // the last pixel set, none at the start
    int FLastDirection = NoDirection;
    bool FLastAxisAligned = false;
};

} // namespace pyralo
