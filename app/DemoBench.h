// Demo mode's calibration bench: a simulated voltage generator on a private
// socket, a simulated reference multimeter on a loopback port, and the simulated
// instrument, all fed from one bench voltage: what the generator puts out, the
// meter reads and the instrument sees on its analog input.
#pragma once

#include "AgilentMeters.h"

#include <QObject>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace pyralo {

class TBenchVoltage;
class TSimulatedGenerator;
class TSimulatedInstrument;
class TSimulatedMeter;

class TDemoBench : public QObject {
    Q_OBJECT
public:
    // instrument may be null; it then only gets no input voltage. Throws when a
    // simulator cannot start.
    explicit TDemoBench(TSimulatedInstrument* instrument, QObject* parent = nullptr);
    ~TDemoBench() override;

    // The meter list that names the simulated meter.
    TAgilentList Meters() const;
    // PYRALO_GENERATOR-style transport of the simulated generator.
    QString GeneratorSpec() const;
    QString GeneratorSocket() const;

private:
    QTemporaryDir FFolder;
    std::shared_ptr<TBenchVoltage> FBench;
    std::unique_ptr<TSimulatedGenerator> FGenerator;
    std::unique_ptr<TSimulatedMeter> FMeter;
    TSimulatedInstrument* FInstrument;
    QTimer FFollow;
};

} // namespace pyralo
