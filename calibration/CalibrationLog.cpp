/*
 * Defines the calibration's log category, silent below warning level by default.
 */
#include "CalibrationLog.h"

namespace pyralo {

Q_LOGGING_CATEGORY(lcCalibration, "pyralo.calibration", QtWarningMsg)

} // namespace pyralo
