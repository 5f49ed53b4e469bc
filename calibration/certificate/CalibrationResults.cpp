/*
 * Copies a finished calibration into one self-contained value, so that the certificate no longer
 * needs the sequence or the instrument. It must be called before the sequence is used for another
 * run.
 */
#include "CalibrationResults.h"

#include "CalibrationSequence.h"

namespace pyralo {

TCalibrationResults makeCalibrationResults(const TCalibrationSequence& sequence,
                                           const TFactorySettings& factory,
                                           const TCertificateMeter& meterAtStart,
                                           const QString& operatorName, bool newFromFactory,
                                           const TClockDate& date) {
    TCalibrationResults r;
    r.DeviceName = textField(factory.DeviceName);
    r.SerialNumber = textField(factory.SerialNumber);
    r.Date = date;
    // One date serves for the start and the end of the run.
    r.Begin = r.End = date;
    r.HardwareVersion = factory.HardwareVersion;
    r.FirmwareVersion = factory.FirmwareVersion;
    r.Operator = operatorName;
    r.Meter = meterAtStart;
    r.AsFound = sequence.points(ccBefore);
    r.AsLeft = sequence.points(ccAfter);
    r.FactorsAsFound = sequence.factorsAsFound();
    // The sequence's current factors, which after a finished run are the adjusted ones.
    r.FactorsAsLeft = sequence.adjustmentFactors();
    r.NewFromFactory = newFromFactory;
    return r;
}

} // namespace pyralo
