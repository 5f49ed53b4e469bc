// The calibration station over the real objects: the instrument link (its
// calibration mode, range, factors and the analog samples it sends), the
// voltage generator and the date of the host. The sequence talks to it through
// ICalibrationStation; the chart and the certificate are handed to whoever
// drives the run (the window or the command line) through callbacks.
#pragma once

#include "CalibrationSequence.h"

#include <QString>

#include <functional>

namespace pyralo {

class TCommsData;
class TVGData;

class TCalibrationStation : public ICalibrationStation {
public:
    TCalibrationStation(TCommsData& link, TVGData& generator)
        : FLink(link), FGenerator(generator) {}

    bool setCalibrationMode(bool on, TPGA gain) override;
    void setRange(TPGA gain) override;
    TCalibrationSettings getCalibrationSettings() override;
    void setCalibrationSettings(const TCalibrationSettings& value) override;
    void setAmplitude(float volts) override;
    void enableOutput(bool on) override;
    void clearChart() override;
    void makeCertificate() override;
    TClockDate today() override;

    // Before every action on the generator (it may ask the operator by hand and
    // wait): what the run now waits for, e.g. "the generator (1.2 V)".
    std::function<void(const QString& waitingFor)> OnGenerator;
    std::function<void()> OnClearChart;
    std::function<void()> OnMakeCertificate;
    // The host's date as the calibration date (local calendar day).
    std::function<TClockDate()> Today;

    TCommsData& link() { return FLink; }

private:
    TCommsData& FLink;
    TVGData& FGenerator;
};

} // namespace pyralo
