// The calibration station's two round trips: one meter reading (query, echo and
// reply over loopback TCP to the simulated meter process) and one amplitude change
// (the MCP2210 reports of SetAmplitude over the unix: HID seam to the simulated
// generator process). Both simulators run as their own processes, as the real
// devices would be outside ours.
#include "AgilentConnection.h"
#include "HidDevices.h"
#include "VGWords.h"
#include "dmVG.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace pyralo;

namespace {

QString StartSimulator(QProcess& p, const char* program, const QStringList& args) {
    p.start(QString::fromLatin1(program), args);
    if (!p.waitForStarted(5000))
        throw std::runtime_error("simulator did not start");
    while (!p.canReadLine())
        if (!p.waitForReadyRead(5000))
            throw std::runtime_error("simulator printed nothing");
    return QString::fromLocal8Bit(p.readLine()).trimmed();
}

void BM_MeterReading(benchmark::State& state) {
    QProcess sim;
    const quint16 port = StartSimulator(sim, PYRALO_METER_SIM_PATH, {"--volts", "1.2"}).toUShort();
    TAgilentConnection link;
    QEventLoop loop;
    QObject::connect(&link, &TAgilentConnection::StateChanged, &loop, [&](agilent::TConnectionState s) {
        if (s != agilent::csConnecting)
            loop.quit();
    });
    link.Connect(QStringLiteral("127.0.0.1"), port);
    loop.exec();
    if (!link.Connected()) {
        state.SkipWithError("no meter");
        return;
    }
    bool answered = false;
    QObject::connect(&link, &TAgilentConnection::QueryAnswered, &loop, [&] {
        answered = true;
        loop.quit();
    });
    for (auto _ : state) {
        answered = false;
        link.Query(tamDCVoltage);
        loop.exec();
        if (!answered) {
            state.SkipWithError("no answer");
            break;
        }
    }
    link.Disconnect();
    sim.terminate();
    sim.waitForFinished(3000);
}
BENCHMARK(BM_MeterReading)->Unit(benchmark::kMicrosecond);

void BM_AmplitudeChange(benchmark::State& state) {
    QTemporaryDir dir;
    QProcess sim;
    const QString spec = StartSimulator(sim, PYRALO_VG_SIM_PATH, {"--socket", dir.filePath("vg")});
    TVGData vg(spec, MakeSocketHidEnumerator(spec.mid(5), VG_VENDOR_ID, VG_PRODUCT_ID));
    vg.SetInitDelay(0);
    vg.FindVG();
    if (!vg.Open()) {
        state.SkipWithError("no generator");
        return;
    }
    float volts = 0.1f;
    for (auto _ : state) {
        vg.SetAmplitude(volts);
        volts = volts > 1.5f ? 0.1f : volts + 0.01f;
    }
    sim.terminate();
    sim.waitForFinished(3000);
}
BENCHMARK(BM_AmplitudeChange)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
