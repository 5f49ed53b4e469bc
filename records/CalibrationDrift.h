// How an instrument's adjustment factors moved from one calibration to the
// next: offset and span per gain, as the calibration found them and as it left
// them, at the time each calibration was recorded.
#pragma once

#include "RecordEvent.h"

#include <QDateTime>

#include <vector>

namespace pyralo {

struct TDriftPoint {
    QDateTime When; // the calibration event's PC time (UTC)
    qint64 Offset = 0;
    qint64 Span = 0;
};

struct TGainDrift {
    int Gain = 1; // 1, 2, 4 ... 64
    std::vector<TDriftPoint> AsFound;
    std::vector<TDriftPoint> AsLeft;
};

// One entry per gain, 1x first, each with its points oldest first, from the
// calibration events among `events` (others are passed over). A calibration
// of a unit new from the factory has no as-found points (it found the
// factory's defaults). A calibration that stored nothing leaves its as-left
// factors at a span of 0, which no instrument accepts: such an as-left point
// is left out, as is a gain the payload does not name with a whole offset and
// span.
std::vector<TGainDrift> CalibrationDrift(const std::vector<TRecordEvent>& events);

} // namespace pyralo
