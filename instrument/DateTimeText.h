// The program's fixed forms of the PC's date-time value, without Qt: the same
// under every zone and locale, because the value has no zone and the digits are
// written by hand. WallClock.h gives them to Qt code as QString.
#pragma once

#include "QvTypes.h"

#include <optional>
#include <string>
#include <string_view>

namespace pyralo {

// "yyyy-MM-dd HH:mm:ss" (or "yyyy-MM-dd"); empty when the value cannot be decoded.
std::string DateTimeTextPlain(TDateTime Value, bool WithTime = true);
// "yyyy-MM-ddTHH:mm:ss": the instrument's clock as scripts and the records show it.
std::string IsoDateTimeTextPlain(TDateTime Value);
// "YYYY-MM-DDTHH:MM:SS" made of digits only, read as plain calendar fields;
// nothing when the form or the date is wrong.
std::optional<TDateTime> DateTimeFromDigits(std::string_view Text);

} // namespace pyralo
