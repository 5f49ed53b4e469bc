// A calibration's timeline at debug level
// (QT_LOGGING_RULES="pyralo.calibration.debug=true"): each instrument sample
// with its change window against the limit, each meter reading with the state
// of both windows, the gain changes asked and answered, and each step and point.
// With a time in QT_MESSAGE_PATTERN it shows where a point's time goes;
// benchmarks/calibration-points.py reads it.
#pragma once

#include <QLoggingCategory>

namespace pyralo {

Q_DECLARE_LOGGING_CATEGORY(lcCalibration)

} // namespace pyralo
