// A year of one-minute steps with all eight channels: 525,600 steps, 4.2 million
// records. Decoding and every export format on that registration.
#include "FileParser.h"
#include "RegistrationExport.h"
#include "YearLongRegistration.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

namespace {

using namespace pyralo;

using bench::YearOfMinutes;

// Built on the first call and kept for the process, so a benchmark that fetches it before its
// timing loop leaves the generation out of the measured time.
const TRegistrations& YearLongDownload() {
    static const TRegistrations raw = bench::YearLongRegistration();
    return raw;
}

const TParser& DecodedYear() {
    // The lambda runs once, so the exports share one decoded parser; the first to ask for it pays
    // for the decoding, before its loop starts.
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
    // Items are records here but steps in ExportYear, so the two rates do not compare directly.
    state.SetItemsProcessed(state.iterations() * int64_t(raw[0].Samples.size()));
}
BENCHMARK(BM_DecodeYear)->Unit(benchmark::kMillisecond);

// The callers differ only in the file name, so its extension selects the format. Each iteration
// writes to the same path, in a directory removed on return.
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
// A fixed single iteration keeps the library from repeating the export to fill its minimum time.
BENCHMARK(BM_ExportYearCsv)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ExportYearXlsx)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ExportYearXls)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
