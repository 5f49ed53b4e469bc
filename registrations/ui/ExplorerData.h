// What an explorer shows, prepared away from its window: the decoded
// registrations and, for each long one, the block extremes of every plotted
// series. Preparing it reads every record once; a worker thread can do it while
// the windows keep painting.
#pragma once

#include "ExplorerSeries.h"
#include "FileParser.h"
#include "StepDecimation.h"

#include <array>
#include <vector>

namespace pyralo {

struct TExplorerData {
    TParser Parser;
    // Per registration, per series: block extremes for wide views. Short
    // registrations and channels not recorded have none (StepCount 0).
    std::vector<std::array<TStepPyramid, SeriesCount>> Pyramids;

    size_t PyramidBytes() const;
};

// Takes over the raw records (they are not copied).
TExplorerData PrepareExplorerData(TRegistrations&& Registrations);

} // namespace pyralo
