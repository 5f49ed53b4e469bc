// Writing a year-long registration sheet: 65,536 rows of 25 numeric columns to a file.

#include "XlsWorkbook.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

void BM_XlsFullSheetToFile(benchmark::State& state) {
    constexpr int ROWS = pyralo::XLS_MAX_ROWS;
    constexpr int COLS = 25;
    const auto path = std::filesystem::temp_directory_path() / "bench_xls_full_sheet.xls";
    for (auto _ : state) {
        // A new workbook per iteration, so filling the cells, saving and freeing them are all
        // timed.
        pyralo::TXlsWorkbook book;
        pyralo::TXlsSheet& sheet = book.addSheet("Registration");
        for (int row = 0; row < ROWS; ++row) {
            // Days as a number, one minute per row: row 1440 gives 45001.0, a day after row 0.
            sheet.writeDateTime(row, 0, 45000.0 + row / 1440.0);
            for (int col = 1; col < COLS; ++col)
                sheet.writeNumber(row, col, row * 0.01 + col,
                                  {.number = pyralo::TXlsNumberFormat::TwoDecimals});
        }
        book.save(path);
    }
    // Date cells count too: 65,536 x 25 = 1,638,400 items per iteration.
    state.SetItemsProcessed(state.iterations() * ROWS * COLS);
    std::filesystem::remove(path);
}
BENCHMARK(BM_XlsFullSheetToFile)->Unit(benchmark::kMillisecond);

} // namespace
