// A year of one-minute steps with all eight channels: 525,600 steps, 4.2 million
// records. Decoding and every export format on that registration.
#include "FileParser.h"
#include "RegistrationExport.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

namespace {

using namespace pyralo;

constexpr size_t YearOfMinutes = 525600;

const TRegistrations& YearLongDownload() {
    static const TRegistrations raw = [] {
        TRegistration r;
        r.Header.SensorMask = 0xFF;
        r.Header.Interval = 60;
        r.Header.Start = DateTime2ClockDateTime(EncodeDateTime(2026, 1, 1, 0, 0, 0, 0));
        r.Samples.reserve(YearOfMinutes * SensorTypeCount);
        for (size_t step = 0; step < YearOfMinutes; ++step) {
            const int32_t v = static_cast<int32_t>(step % 100000);
            for (size_t k = 0; k + 1 < SensorTypeCount; ++k)
                r.Samples.push_back(TSampleData::from(TRegistrationSample{v - 50, v + 50, v}));
            TRegistrationPulseSample pulse;
            pulse.Integral = step;
            r.Samples.push_back(TSampleData::from(pulse));
        }
        return TRegistrations{r};
    }();
    return raw;
}

const TParser& DecodedYear() {
    static const TParser parser = [] {
        TParser p;
        p.DecodeBytes(YearLongDownload());
        return p;
    }();
    return parser;
}

void BM_DecodeYear(benchmark::State& state) {
    const TRegistrations& raw = YearLongDownload();
    for (auto _ : state) {
        TParser parser;
        parser.DecodeBytes(raw);
        benchmark::DoNotOptimize(parser.MeasurementSeries().data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(raw[0].Samples.size()));
}
BENCHMARK(BM_DecodeYear)->Unit(benchmark::kMillisecond);

void ExportYear(benchmark::State& state, const char* fileName) {
    const TParser& parser = DecodedYear();
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    for (auto _ : state)
        ExportData(parser, path, {QStringLiteral("PY-0012345"), QStringLiteral("2026-03-01")});
    state.SetItemsProcessed(state.iterations() * int64_t(YearOfMinutes));
}

void BM_ExportYearCsv(benchmark::State& state) {
    ExportYear(state, "year.csv");
}
void BM_ExportYearXlsx(benchmark::State& state) {
    ExportYear(state, "year.xlsx");
}
void BM_ExportYearXls(benchmark::State& state) {
    if (!XlsExportAvailable()) {
        state.SkipWithError("this build has no .xls writer");
        return;
    }
    ExportYear(state, "year.xls");
}
BENCHMARK(BM_ExportYearCsv)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ExportYearXlsx)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ExportYearXls)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
