/*
 * Works out how far the instrument's clock was off and words the sync report and the
 * factory-settings question, purely from the values passed in.
 */
#include "ClockSyncText.h"

#include "WallClock.h"

#include <cmath>

namespace pyralo {

// The times count in days, so the difference is multiplied by 86400: a clock 90 s behind gives
// -90, and 0.4 s either way gives 0.
int64_t ClockDriftSeconds(TDateTime instrumentBefore, TDateTime pcWhenSet) {
    return static_cast<int64_t>(std::llround((instrumentBefore - pcWhenSet) * 86400.0));
}

QString ClockSyncReport(TDateTime instrumentBefore, TDateTime pcWhenSet, TDateTime instrumentAfter) {
    const int64_t drift = ClockDriftSeconds(instrumentBefore, pcWhenSet);
    QString how;
    // Tests the rounded drift, so less than half a second counts as right. Only a positive drift
    // needs its sign written; a negative number brings its own.
    if (drift == 0)
        how = QStringLiteral("0 s (the PYRALO's clock was right)");
    else if (drift > 0)
        how = QStringLiteral("+%1 s (the PYRALO's clock was ahead of the PC)").arg(drift);
    else
        how = QStringLiteral("%1 s (the PYRALO's clock was behind the PC)").arg(drift);
    return QStringLiteral("The PYRALO's clock was set to the PC's time.\n\n"
                          "Before: %1\nAfter: %2\nDrift: %3")
        .arg(DateTimeText(instrumentBefore), DateTimeText(instrumentAfter), how);
}

QString FactoryStoreQuestion(const QString& serialNumber, const QString& deviceName, const QString& hardwareVersion) {
    // A single arg call fills the three places in one pass, so a device name that contains %3 is
    // shown as typed.
    return QStringLiteral("Store these factory settings in the PYRALO?\n\n"
                          "Serial number: %1\nDevice name: %2\nHardware version: %3")
        .arg(serialNumber, deviceName, hardwareVersion);
}

} // namespace pyralo
