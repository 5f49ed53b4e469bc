// The access level that gates the calibration and factory functions.
#pragma once

namespace pyralo {

enum TServicelevel { slUser = 0, slCalibration = 1, slFactory = 2 };

} // namespace pyralo
