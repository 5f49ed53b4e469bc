// Throughput of the CRC and of framing in both directions.
#include "FrameCodec.h"
#include "crc.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace pyralo;

namespace {

// The fixed seed gives the same bytes on every run, so timings of different builds compare on
// equal data.
std::vector<uint8_t> randomBlock(size_t n) {
    std::mt19937 rng(42);
    std::vector<uint8_t> b(n);
    for (auto& x : b)
        x = static_cast<uint8_t>(rng());
    return b;
}

void BM_Crc(benchmark::State& state) {
    const auto data = randomBlock(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(CalcCRC(data, data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc)->Arg(8)->Arg(645)->Arg(16384);

// The rate counts payload bytes, while BM_DecodeFrame counts the bytes of the whole frame, so the
// two figures have different bases.
void BM_EncodeFrame(benchmark::State& state) {
    const auto data = randomBlock(static_cast<size_t>(state.range(0)));
    TBlockBuffer out{};
    for (auto _ : state)
        benchmark::DoNotOptimize(EncodeFrame(data, out));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_EncodeFrame)->Arg(8)->Arg(645)->Arg(16384);

// One frame is encoded before the timing starts and fed again and again to the same receiver,
// whose state carries over from one pass to the next.
void BM_DecodeFrame(benchmark::State& state) {
    const auto data = randomBlock(static_cast<size_t>(state.range(0)));
    TBlockBuffer frame{};
    const size_t n = EncodeFrame(data, frame);
    TFrameReceiver rx;
    int blocks = 0;
    rx.OnBlock = [&](const TBlockBuffer&, int) { ++blocks; };
    for (auto _ : state)
        rx.HandleBytes(std::span(frame.data(), n));
    // Each pass must deliver exactly one block: 1000 iterations need 1000 calls of OnBlock.
    // Otherwise the run is marked as failed instead of reporting the speed of dropped frames.
    if (blocks != static_cast<int>(state.iterations()))
        state.SkipWithError("a frame was not decoded");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_DecodeFrame)->Arg(8)->Arg(645)->Arg(16384);

} // namespace
