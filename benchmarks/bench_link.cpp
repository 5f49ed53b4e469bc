// Round trip of a small command over a pseudo-terminal, and the CPU a wait costs.
// The simulated instrument runs as its own process, as the real one would.
#include "dmComms.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace pyralo;

namespace {

struct TSimProcess {
    QProcess process;
    QString path;
    explicit TSimProcess(const QStringList& args = {}) {
        process.start(QStringLiteral(PYRALO_SIM_PATH), args);
        if (!process.waitForStarted(5000) || !process.waitForReadyRead(5000))
            throw std::runtime_error("pyralo-sim did not start");
        path = QString::fromLocal8Bit(process.readLine()).trimmed();
    }
    ~TSimProcess() {
        process.terminate();
        process.waitForFinished(3000);
    }
};

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

template <auto Command> void BM_RoundTrip(benchmark::State& state) {
    TSimProcess sim;
    TCommsData link;
    link.SetPortName(sim.path);
    link.Connect();
    for (auto _ : state)
        benchmark::DoNotOptimize((link.*Command)());
}
// A two-byte reply and a 34-byte record.
BENCHMARK(BM_RoundTrip<&TCommsData::GetRTCAdjustment>)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RoundTrip<&TCommsData::GetFactorySettings>)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A request the instrument never answers: the whole 1 s time-out is a wait, and
// the CPU it uses is reported as a share of one core.
void BM_WaitForMissingReply(benchmark::State& state) {
    TSimProcess sim;
    TCommsData link;
    link.SetPortName(sim.path);
    link.Connect();
    TBlockBuffer request{};
    request[0] = 0x77; // no such command: no reply
    double cpu = 0;
    for (auto _ : state) {
        const double before = cpuSeconds();
        benchmark::DoNotOptimize(link.TransceiveBlock(request, 1, 0x77, 1000));
        cpu += cpuSeconds() - before;
    }
    state.counters["cpu_share_of_core_pct"] = 100.0 * cpu / double(state.iterations());
}
BENCHMARK(BM_WaitForMissingReply)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Reading a registration memory from the simulator paced at the real line rate
// (460800 baud, 8N1: 46,080 bytes/s each way). The share of the line's capacity
// that the download achieves shows what the request/reply turn-around costs.
void BM_DownloadPacedAtLineRate(benchmark::State& state) {
    const QString stateFile = QDir::temp().filePath(QStringLiteral("pyralo-bench-download.json"));
    {
        QFile f(stateFile);
        f.open(QIODevice::WriteOnly);
        f.write(R"({"RegistrationMemory": {"Generate": [
            {"Count": 1, "SensorMask": 255, "Interval": 60, "Steps": 1500}]}})");
    }
    TSimProcess sim({QStringLiteral("--paced"), QStringLiteral("--state"), stateFile});
    TCommsData link;
    link.SetPortName(sim.path);
    link.Connect();
    double lineShare = 0;
    for (auto _ : state) {
        const uint64_t before = link.BytesReceived();
        QElapsedTimer t;
        t.start();
        TRegistrations regs;
        link.DownloadRegistrations(regs);
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        const double bytes = double(link.BytesReceived() - before);
        lineShare = 100.0 * bytes / (seconds * 46080.0);
        state.counters["bytes_received"] = bytes;
    }
    state.counters["line_capacity_used_pct"] = lineShare;
}
BENCHMARK(BM_DownloadPacedAtLineRate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
