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

} // namespace

TDemoBench::TDemoBench(TSimulatedInstrument* instrument, QObject* parent)
    : QObject(parent), FBench(std::make_shared<TBenchVoltage>()), FInstrument(instrument) {
    if (!FFolder.isValid())
        throw std::runtime_error("no temporary folder for the demo bench");
    FGenerator = std::make_unique<TSimulatedGenerator>(FBench);
    FGenerator->Start(GeneratorSocket());
    FMeter = std::make_unique<TSimulatedMeter>(FBench);
    FMeter->SetNoise(0.000002);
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
