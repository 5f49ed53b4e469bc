/*
 * Turns each request of the sequence into a direct call on the instrument link, the generator or a
 * callback. Nothing is caught here, so an exception from any of them reaches the sequence, which
 * ends the row there.
 */
#include "CalibrationStation.h"

#include "CalibrationLog.h"
#include "dmComms.h"
#include "dmVG.h"

#include <QDate>

namespace pyralo {

bool TCalibrationStation::setCalibrationMode(bool on, TPGA gain) {
    // False is a refusal without an exception: start() then gives up, while end() lists it as a
    // failure.
    return FLink.SetCalibrationMode(on, gain);
}

void TCalibrationStation::setRange(TPGA gain) {
    const QString name = QString::fromStdString(gainName(gain));
    qCDebug(lcCalibration).noquote() << "gain change to" << name << "asked";
    FLink.SetRange(gain);
    qCDebug(lcCalibration).noquote() << "gain change to" << name << "answered";
}

TCalibrationSettings TCalibrationStation::getCalibrationSettings() {
    return FLink.GetCalibrationSettings();
}

void TCalibrationStation::setCalibrationSettings(const TCalibrationSettings& value) {
    FLink.SetCalibrationSettings(value);
}

void TCalibrationStation::setAmplitude(float volts) {
    // Seven significant digits hide the float's widening: 1.2f becomes 1.2000000477 as a double
    // but is shown as 1.2.
    if (OnGenerator)
        OnGenerator(
            QStringLiteral("the generator (%1 V)").arg(static_cast<double>(volts), 0, 'g', 7));
    FGenerator.SetAmplitude(volts);
}

void TCalibrationStation::enableOutput(bool on) {
    if (OnGenerator)
        OnGenerator(on ? QStringLiteral("the generator (output on)")
                       : QStringLiteral("the generator (output off)"));
    FGenerator.Enable(on);
}

void TCalibrationStation::clearChart() {
    if (OnClearChart)
        OnClearChart();
}

void TCalibrationStation::makeCertificate() {
    if (OnMakeCertificate)
        OnMakeCertificate();
}

TClockDate TCalibrationStation::today() {
    // Calling an empty std::function would throw, so the host's calendar serves when no override
    // is set.
    if (Today)
        return Today();
    const QDate d = QDate::currentDate();
    return TClockDate{static_cast<uint16_t>(d.year()), static_cast<uint8_t>(d.month()),
                      static_cast<uint8_t>(d.day())};
}

} // namespace pyralo
