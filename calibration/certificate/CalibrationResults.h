// What a finished calibration leaves for its certificate: the instrument's
// identity, who calibrated it with which meter, every point of both cycles and
// the factors before and after. A plain value, kept in memory by the caller so
// a failed certificate (no template, LibreOffice, printer) can be made again
// without calibrating again.
#pragma once

#include "CalibrationFactors.h"
#include "CalibrationState.h"
#include "QvTypes.h"

#include <QString>

namespace pyralo {

class TCalibrationSequence;

// The reference meter that took the readings. Remembered when the calibration
// started, so the certificate names that meter even if the selection changed.
struct TCertificateMeter {
    QString SerialNumber;
    QString CalibrationDocument; // the meter's own calibration certificate reference
};

struct TCalibrationResults {
    QString DeviceName;   // factory settings, up to the first zero byte
    QString SerialNumber; // factory settings, up to the first zero byte
    TClockDate Date{};    // the day of the calibration (certificate name, D14)
    // When the run began and ended (the host's local dates); zero when not
    // known (results files of older versions): the date above stands in.
    TClockDate Begin{}, End{};
    // The instrument's versions in tenths (factory settings); -1 when not known.
    int HardwareVersion = -1;
    int FirmwareVersion = -1;
    QString Operator;
    TCertificateMeter Meter;
    TCalibrationSet AsFound{}; // as received: meter and instrument microvolts per gain
    TCalibrationSet AsLeft{};  // after adjustment
    TCalibrationSettings FactorsAsFound{};
    TCalibrationSettings FactorsAsLeft{};
    // The as-received blocks are left off the certificate (a new unit has no
    // "as received" state worth reporting).
    bool NewFromFactory = false;
};

// The record of a calibration that has run to its end (the sequence keeps its
// points after returning to idle). The identity comes from the instrument's
// factory settings read for the certificate; date is today's date.
TCalibrationResults makeCalibrationResults(const TCalibrationSequence& sequence,
                                           const TFactorySettings& factory,
                                           const TCertificateMeter& meterAtStart,
                                           const QString& operatorName, bool newFromFactory,
                                           const TClockDate& date);

} // namespace pyralo
