// Puts a top-level window on its screen as PlaceWindow says: once before it is
// shown, with the frame of a window already on the screen (or a generous guess),
// and once more when the window manager has framed it and the real frame is known.
// Follows the window's normal (not maximised) place, which is what is stored.
#pragma once

#include "dmGlobalData.h"
#include "WindowFit.h"

#include <QElapsedTimer>
#include <QObject>
#include <QRect>
#include <QTimer>

class QWidget;

namespace pyralo {

struct TWindowStart {
    QSize Design;
    // From the settings file, when stored.
    std::optional<QPoint> Position;
    std::optional<QSize> Size;
    bool Maximized = false;
    int Cascade = 0;
    // Its screen when nothing is stored (the opener's); the primary one when none.
    QWidget* Near = nullptr;
};

// The start of a window of this design size as the settings file has it: a
// position only when both its coordinates are stored.
TWindowStart StoredWindowStart(const TGlobalData::TWindowState& stored, QSize design);

class TWindowFitter : public QObject {
    Q_OBJECT
public:
    // Places window now (a child of it: goes with it).
    TWindowFitter(QWidget& window, TWindowStart start);

    // The frame's top left and the client size in the normal state, also while
    // the window is maximised.
    QRect NormalGeometry() const { return FNormal; }
    // Still waiting for the window manager to frame the shown window.
    bool WaitingForFrame() const { return FFrameWatch.isActive(); }
    // The real frame has been checked (or given up on): no further placing comes
    // by itself.
    bool Settled() const { return !WaitingForFrame(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Place(const QMargins& frame);
    void CheckRealFrame();
    QMargins Frame() const;
    QRect Available() const;
    bool Normal() const;
    // The window (with its frame) covers its screen's available area.
    bool FillsScreen() const;

    QWidget& FWindow;
    TWindowStart FStart;
    QRect FNormal;
    // The normal place before the latest burst of changes, and when it began.
    QRect FSettled;
    QElapsedTimer FNormalSince;
    QTimer FFrameWatch;
    int FFrameChecks = 0;
    // The client size Place gave the window.
    QSize FPlacedSize;
};

} // namespace pyralo
