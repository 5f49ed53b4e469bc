// The registrations plotted together on one time axis, each on its own time
// grid, in order of start. The plot decimates each one on its grid (its block
// extremes stay its own) and joins them with a gap: no line is drawn across
// the time between two registrations.
#pragma once

#include "StepDecimation.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace pyralo {

struct TTimelinePart {
    size_t Registration = 0; // position in the decoded series
    TStepGrid Grid;          // in plot keys
};

class TExplorerTimeline {
public:
    // Parts in any order; kept by start (ties in registration order).
    void Set(std::vector<TTimelinePart> Parts);
    const std::vector<TTimelinePart>& Parts() const { return FParts; }
    bool Empty() const { return FParts.empty(); }

    // The whole plotted time: first start to last end (Start alone without steps).
    double Start() const;
    double End() const;
    // The shortest step of the parts that have steps (1 when none has).
    double ShortestInterval() const;

    // The part whose steps cover Key (the later one where two overlap); nothing
    // in a gap or outside.
    std::optional<size_t> PartAt(double Key) const;
    // From step Step of part Part, Steps steps on (back when negative) across the
    // parts in time order, stopping at the first and last step; nothing without steps.
    std::optional<std::pair<size_t, size_t>> StepFrom(size_t Part, size_t Step, long Steps) const;
    // The step nearest to Key: inside a part, or the nearest end of the nearest part.
    std::optional<std::pair<size_t, size_t>> NearestStep(double Key) const;

private:
    std::vector<TTimelinePart> FParts;
};

} // namespace pyralo
