#include "DemoBench.h"

#include "BenchVoltage.h"
#include "SimulatedGenerator.h"
#include "SimulatedInstrument.h"
#include "SimulatedMeter.h"

#include <QDir>

#include <stdexcept>

namespace pyralo {

namespace {

// The instrument follows the generator this often.
constexpr int FollowMs = 100;
constexpr double DemoMeterNoiseVolts = 0.3e-6;

} // namespace

TDemoBench::TDemoBench(TSimulatedInstrument* instrument, QObject* parent)
    : QObject(parent), FBench(std::make_shared<TBenchVoltage>()), FInstrument(instrument) {
    if (!FFolder.isValid())
        throw std::runtime_error("no temporary folder for the demo bench");
    FGenerator = std::make_unique<TSimulatedGenerator>(FBench);
    FGenerator->Start(GeneratorSocket());
    FMeter = std::make_unique<TSimulatedMeter>(FBench);
    // What a good bench multimeter shows on its lowest DC range: about 0.2 uV
    // standard deviation (0.3 uV peak, uniform), well under the 1 uV that a zero
    // point's reference window must stay below.
    FMeter->SetNoise(DemoMeterNoiseVolts);
    FMeter->Listen();
    FFollow.setInterval(FollowMs);
    connect(&FFollow, &QTimer::timeout, this, [this] {
        if (FInstrument)
            FInstrument->setInputVolts(FBench->Get());
    });
    FFollow.start();
}

TDemoBench::~TDemoBench() {
    FFollow.stop();
    FGenerator->Stop();
}

TAgilentList TDemoBench::Meters() const {
    TAgilentList list;
    list.FileFound = true;
    list.FileName = QStringLiteral("(demo bench)");
    TAgilent meter;
    meter.Hostname = QStringLiteral("127.0.0.1");
    meter.SerialNumber = QStringLiteral("DEMO-METER");
    meter.CalibrationDocument = QStringLiteral("DEMO-CAL-0001");
    meter.Port = FMeter->Port();
    list.Meters.append(meter);
    return list;
}

QString TDemoBench::GeneratorSocket() const { return QDir(FFolder.path()).filePath(QStringLiteral("vg")); }

QString TDemoBench::GeneratorSpec() const { return QStringLiteral("unix:") + GeneratorSocket(); }

} // namespace pyralo
