// The views of a plot the user went through, to go back and forward among them
// as in a web browser: every zoom, pan and reset adds the view it led to; going
// back and then zooming anew drops the views ahead. Bounded: the oldest views go
// first.
//
// A run of one gesture (a turn of the wheel, a key held down, a cursor the view
// follows) would bury the views before it under dozens of small steps, so the
// caller may mark views of one run with the same number: a view of the run the
// latest view belongs to takes that view's place.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace pyralo {

struct TViewState {
    double From = 0, To = 0; // the time axis
    // The value axes' ranges where a zoom rectangle or typed ranges fixed them;
    // none while they follow the data or the Y-axis choice.
    std::optional<std::vector<std::pair<double, double>>> Values;
    int YAxisChoice = 0; // the Y-axis box's choice under it
    bool operator==(const TViewState&) const = default;
};

class TZoomHistory {
public:
    explicit TZoomHistory(size_t Capacity = 50);

    // Forgets every view; Current is the only one (another set of data is shown).
    void Reset(const TViewState& Current);
    // The user has brought View about. The same view as the current one adds
    // nothing. Run: 0, or the number of the gesture it belongs to.
    void Record(const TViewState& View, int Run = 0);

    bool CanGoBack() const { return FPosition > 0; }
    bool CanGoForward() const { return FPosition + 1 < FViews.size(); }
    // The view to show; nothing when there is none that way.
    std::optional<TViewState> Back();
    std::optional<TViewState> Forward();

    const TViewState& Current() const { return FViews[FPosition].View; }
    size_t Size() const { return FViews.size(); }
    size_t Position() const { return FPosition; }
    size_t Capacity() const { return FCapacity; }

private:
    struct TEntry {
        TViewState View;
        int Run = 0;
    };
    size_t FCapacity;
    std::vector<TEntry> FViews{TEntry{}};
    size_t FPosition = 0;
};

} // namespace pyralo
