/*
 * Decodes the raw records and then builds block extremes for the registrations long enough to need
 * them. PrepareExplorerData lets the parser take over the records first, since the pyramids are
 * filled from the decoded series. Pyramids runs parallel to the parser's series, and its inner
 * index is the one used in ExplorerSeries.
 */
#include "ExplorerData.h"

#include <utility>

namespace pyralo {

namespace {

void buildPyramids(const TMeasurementSerie& Serie,
                   std::array<TStepPyramid, SeriesCount>& Pyramids) {
    // Short registrations never need more than a scan.
    if (Serie.StepCount() < 2 * TStepPyramid::CoarseSteps)
        return;
    // TSeriesValues points into the records without owning them, so these readers stay local to
    // the function.
    std::vector<std::pair<TStepPyramid*, TSeriesValues>> active;
    for (size_t i = 0; i < SeriesCount; ++i)
        if (Serie.ActiveChannels(ExplorerSeries()[i].Channel)) {
            Pyramids[i].Reserve(Serie.StepCount());
            active.emplace_back(&Pyramids[i], TSeriesValues(Serie, ExplorerSeries()[i]));
        }
    // Block by block, every series: the block's records are read from memory once.
    const size_t blocks = active.empty() ? 0 : active.front().first->Fine.Blocks();
    // Every active pyramid was reserved for the same step count, so the first one's block count
    // serves for all.
    for (size_t b = 0; b < blocks; ++b)
        for (auto& [pyramid, values] : active)
            pyramid->FillFine(b, values);
    for (auto& [pyramid, values] : active)
        pyramid->Finish();
}

} // namespace

size_t TExplorerData::PyramidBytes() const {
    size_t bytes = 0;
    for (const auto& registration : Pyramids)
        for (const TStepPyramid& pyramid : registration)
            bytes += pyramid.Bytes();
    return bytes;
}

TExplorerData PrepareExplorerData(TRegistrations&& Registrations) {
    TExplorerData data;
    data.Parser.DecodeBytes(std::move(Registrations));
    const auto& series = data.Parser.MeasurementSeries();
    data.Pyramids.resize(series.size());
    for (size_t r = 0; r < series.size(); ++r)
        buildPyramids(series[r], data.Pyramids[r]);
    return data;
}

} // namespace pyralo
