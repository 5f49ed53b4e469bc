#include "ZoomHistory.h"

#include <algorithm>

namespace pyralo {

TZoomHistory::TZoomHistory(size_t Capacity) : FCapacity(std::max<size_t>(Capacity, 2)) {}

void TZoomHistory::Reset(const TViewState& Current) {
    FViews.assign(1, TEntry{Current, 0});
    FPosition = 0;
}

void TZoomHistory::Record(const TViewState& View, int Run) {
    if (Current() == View)
        return;
    // A run goes on only from the latest view: after going back it starts anew.
    const bool latest = FPosition + 1 == FViews.size();
    // The views ahead were left by going back: a new view replaces them.
    FViews.resize(FPosition + 1);
    TEntry& current = FViews.back();
    // The first view of a set of data is no gesture's (run 0): it is never replaced.
    if (Run != 0 && latest && current.Run == Run) {
        current.View = View;
        return;
    }
    FViews.push_back(TEntry{View, Run});
    if (FViews.size() > FCapacity)
        FViews.erase(FViews.begin());
    FPosition = FViews.size() - 1;
}

std::optional<TViewState> TZoomHistory::Back() {
    if (!CanGoBack())
        return std::nullopt;
    return FViews[--FPosition].View;
}

std::optional<TViewState> TZoomHistory::Forward() {
    if (!CanGoForward())
        return std::nullopt;
    return FViews[++FPosition].View;
}

} // namespace pyralo
