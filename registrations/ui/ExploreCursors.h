// The data explorer's two cursors, A and B, without a window: where each stands
// (a time step of the plotted timeline), which one the keys move, and what their
// read-out says - both times, the time between them and, per series shown, the
// minimum, mean and maximum over the steps from A's to B's (StepStatistics.h
// says which steps count and how the mean is weighted).
//
// A cursor stands on a time step, at the step's start, as the read-out does: the
// keys move it a step at a time and its time is the one the read-out gives there.
#pragma once

#include "ExplorerSeries.h"
#include "ExplorerTimeline.h"
#include "StepStatistics.h"

#include <QLocale>
#include <QString>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace pyralo {

enum class TCursorId { A, B };

// The step a cursor stands on: step Step of part Part of the timeline.
struct TCursorSpot {
    size_t Part = 0;
    size_t Step = 0;
    bool operator==(const TCursorSpot&) const = default;
};

class TExploreCursors {
public:
    // Both gone (another set of registrations is plotted, or the user removed them).
    void Clear();
    bool AnyPlaced() const { return FSpots[0] || FSpots[1]; }
    bool BothPlaced() const { return FSpots[0] && FSpots[1]; }
    const std::optional<TCursorSpot>& Spot(TCursorId Id) const { return FSpots[index(Id)]; }
    // The one the keys move: the one placed last, or switched to.
    TCursorId Active() const { return FActive; }
    // Puts the cursor on Spot and makes it the active one.
    void Place(TCursorId Id, TCursorSpot Spot);
    // The other cursor becomes the active one. One that is not placed yet is put
    // on the step of the one that was active, so the keys can move it off.
    void SwitchActive();
    // The active cursor Steps steps on (back when negative), across the gaps
    // between registrations, stopping at the first and last step. False when
    // it did not move.
    bool MoveActive(const TExplorerTimeline& Timeline, long Steps);

private:
    static size_t index(TCursorId Id) { return Id == TCursorId::A ? 0 : 1; }
    std::array<std::optional<TCursorSpot>, 2> FSpots;
    TCursorId FActive = TCursorId::A;
};

// "A", "B".
QString CursorName(TCursorId Id);
// The time a cursor stands at: the start of its step, as whole seconds since 1970
// of the instrument's clock (the plot key).
TWallSeconds CursorTime(const TExplorerTimeline& Timeline, const TCursorSpot& Spot);

// A length of time to the second, the larger units only where they are needed:
// "45 s", "4 min 00 s", "2 h 05 min 00 s", "3 d 00 h 00 min 10 s"; a minus sign
// before a negative one.
QString ExactDurationText(TWallSeconds Seconds, const QLocale& Locale = QLocale::system());

struct TCursorRow {
    size_t Series = 0; // position in ExplorerSeries()
    QString Name;      // the legend's text
    QString Min, Mean, Max, Steps;
};

struct TCursorReadout {
    // Both times, the time between them and the steps counted; or where A stands
    // and how to place B. Empty while no cursor is placed.
    QString Heading;
    // Per series shown that a plotted registration records, in legend order;
    // only while both cursors are placed.
    std::vector<TCursorRow> Rows;
};

// Shown: which of the explorer's series are shown now. Series: every decoded
// registration (the timeline's parts point into it). Numbers in Locale's form.
TCursorReadout CursorReadout(const TExplorerTimeline& Timeline,
                             const std::vector<TMeasurementSerie>& Series,
                             const TExploreCursors& Cursors,
                             const std::array<bool, SeriesCount>& Shown,
                             const QLocale& Locale = QLocale::system());

} // namespace pyralo
