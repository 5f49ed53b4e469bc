/*
 * Keeps the plotted registrations sorted by start and answers where a time or a walk of steps
 * lands among them. A position is a pair: the index of a part in that sorted order, then a step
 * inside the part. The part index is not the Registration number, and a new call of Set can give
 * it another meaning.
 */
#include "ExplorerTimeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pyralo {

void TExplorerTimeline::Set(std::vector<TTimelinePart> Parts) {
    std::stable_sort(
        Parts.begin(), Parts.end(),
        [](const TTimelinePart& a, const TTimelinePart& b) { return a.Grid.Start < b.Grid.Start; });
    FParts = std::move(Parts);
}

double TExplorerTimeline::Start() const {
    return FParts.empty() ? 0 : FParts.front().Grid.Start;
}

double TExplorerTimeline::End() const {
    if (FParts.empty())
        return 0;
    // The parts are sorted by start, not by end, so the last one need not end last: with parts
    // over 0 to 100 and 50 to 60 the end is 100.
    double end = FParts.front().Grid.End();
    for (const TTimelinePart& p : FParts)
        end = std::max(end, p.Grid.End());
    return end;
}

double TExplorerTimeline::ShortestInterval() const {
    double shortest = std::numeric_limits<double>::infinity();
    for (const TTimelinePart& p : FParts)
        if (p.Grid.Count > 0 && p.Grid.Interval > 0)
            shortest = std::min(shortest, p.Grid.Interval);
    return std::isfinite(shortest) ? shortest : 1.0;
}

std::optional<size_t> TExplorerTimeline::PartAt(double Key) const {
    // Searching from the back lets the later start win where parts overlap. A key equal to End()
    // is already outside, so it can belong to a part that begins there.
    for (size_t i = FParts.size(); i-- > 0;) {
        const TStepGrid& g = FParts[i].Grid;
        if (g.Count > 0 && g.Interval > 0 && Key >= g.Start && Key < g.End())
            return i;
    }
    return std::nullopt;
}

std::optional<std::pair<size_t, size_t>> TExplorerTimeline::StepFrom(size_t Part, size_t Step,
                                                                     long Steps) const {
    if (Part >= FParts.size())
        return std::nullopt;
    // Signed, as the walk may go below zero. With parts of 10 and 5 steps, 4 on from step 8 of
    // part 0 gives 12, then 12 - 10 = step 2 of part 1; 4 back from there gives -2, then -2 + 10 =
    // step 8 again.
    long step = static_cast<long>(Step) + Steps;
    size_t part = Part;
    // Past the end of a part: on into the next one that has steps, and so back.
    while (step >= static_cast<long>(FParts[part].Grid.Count)) {
        size_t next = part + 1;
        while (next < FParts.size() && FParts[next].Grid.Count == 0)
            ++next;
        if (next >= FParts.size())
            return std::make_pair(part,
                                  FParts[part].Grid.Count == 0 ? 0 : FParts[part].Grid.Count - 1);
        step -= static_cast<long>(FParts[part].Grid.Count);
        part = next;
    }
    while (step < 0) {
        size_t previous = part;
        while (previous > 0 && FParts[previous - 1].Grid.Count == 0)
            --previous;
        if (previous == 0)
            return std::make_pair(part, size_t{0});
        part = previous - 1;
        step += static_cast<long>(FParts[part].Grid.Count);
    }
    return std::make_pair(part, static_cast<size_t>(step));
}

std::optional<std::pair<size_t, size_t>> TExplorerTimeline::NearestStep(double Key) const {
    std::optional<std::pair<size_t, size_t>> best;
    double distance = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < FParts.size(); ++i) {
        const TStepGrid& g = FParts[i].Grid;
        if (g.Count == 0)
            continue;
        // The clamp puts a key before the part on its first step and one after it on its last.
        // Distance is then taken to the middle of that step; on a tie the earlier part stays.
        double n = g.Interval > 0 ? std::floor((Key - g.Start) / g.Interval) : 0;
        n = std::clamp(n, 0.0, static_cast<double>(g.Count - 1));
        const double mid = g.StepStart(static_cast<size_t>(n)) + g.Interval / 2;
        if (std::abs(mid - Key) < distance) {
            distance = std::abs(mid - Key);
            best = std::make_pair(i, static_cast<size_t>(n));
        }
    }
    return best;
}

} // namespace pyralo
