// What the main window says after setting the instrument's clock, and before and
// after storing factory settings. Plain texts, so the flow stays free of wording
// and the wording can be tested without an instrument.
#pragma once

#include "QvTypes.h"

#include <QString>

#include <cstdint>

namespace pyralo {

// Signed whole seconds the instrument's clock was ahead of the PC (negative: behind),
// rounded to the nearest second.
int64_t ClockDriftSeconds(TDateTime instrumentBefore, TDateTime pcWhenSet);

// The report after a clock sync: the instrument's clock before and after, in the
// program's zone-free fixed form, and the drift it had.
QString ClockSyncReport(TDateTime instrumentBefore, TDateTime pcWhenSet, TDateTime instrumentAfter);

// Asked before the factory settings are written; they cannot be undone from the
// user's level, so the values to be stored are shown.
QString FactoryStoreQuestion(const QString& serialNumber, const QString& deviceName, const QString& hardwareVersion);
inline const QString FactoryStoreDoneText = QStringLiteral("The factory settings were stored in the PYRALO.");

} // namespace pyralo
