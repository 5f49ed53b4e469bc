#include "CalibrationDrift.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <optional>

namespace pyralo {

namespace {

constexpr int GainCount = 7;

// The factor as the instrument holds it (a signed 32-bit number), or nothing:
// payloads come from files and servers others can write, so a fraction, text
// or a value no instrument can hold is not taken.
std::optional<qint64> wholeNumber(const QJsonValue& v) {
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || d < -2147483648.0 || d > 2147483647.0)
        return std::nullopt;
    return static_cast<qint64>(d);
}

int gainIndex(const QJsonValue& gain) {
    const std::optional<qint64> g = wholeNumber(gain);
    for (int i = 0; g && i < GainCount; ++i)
        if (*g == (qint64{1} << i))
            return i;
    return -1;
}

void addFactors(std::vector<TGainDrift>& drift, const QJsonValue& factors, const QDateTime& when,
                bool asLeft) {
    for (const QJsonValue& v : factors.toArray()) {
        const QJsonObject f = v.toObject();
        const int g = gainIndex(f.value(QLatin1String("Gain")));
        const auto offset = wholeNumber(f.value(QLatin1String("Offset")));
        const auto span = wholeNumber(f.value(QLatin1String("Span")));
        if (g < 0 || !offset || !span || (asLeft && *span == 0))
            continue;
        auto& points = asLeft ? drift[g].AsLeft : drift[g].AsFound;
        points.push_back({when, *offset, *span});
    }
}

} // namespace

std::vector<TGainDrift> CalibrationDrift(const std::vector<TRecordEvent>& events) {
    std::vector<const TRecordEvent*> calibrations;
    for (const TRecordEvent& e : events)
        if (e.Kind == TEventKind::Calibration)
            calibrations.push_back(&e);
    std::stable_sort(
        calibrations.begin(), calibrations.end(),
        [](const TRecordEvent* a, const TRecordEvent* b) { return a->PcTime < b->PcTime; });
    std::vector<TGainDrift> drift(GainCount);
    for (int g = 0; g < GainCount; ++g)
        drift[g].Gain = 1 << g;
    for (const TRecordEvent* e : calibrations) {
        // A unit new from the factory was found with the factory's defaults, not
        // with factors it drifted from: its certificate leaves "as received"
        // off, and so does the drift.
        if (!e->Payload.value(QLatin1String("NewFromFactory")).toBool())
            addFactors(drift, e->Payload.value(QLatin1String("FactorsAsFound")), e->PcTime, false);
        addFactors(drift, e->Payload.value(QLatin1String("FactorsAsLeft")), e->PcTime, true);
    }
    return drift;
}

} // namespace pyralo
