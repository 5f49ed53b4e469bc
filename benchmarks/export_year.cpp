// One export of the year-long registration per process, for timing from outside
// (hyperfine) and for peak memory (/usr/bin/time -v):
//
//   export_year [--steps N] generate           build the raw records only, then exit
//   export_year [--steps N] decode             ... and decode them
//   export_year [--steps N] export FILE        ... and export them (.csv/.xls/.xlsx)
//   export_year [--steps N] dump-cells PREFIX  write the .xls workbook's cells to
//                                              PREFIX.json and PREFIX.bin for a peer writer
//   export_year [--steps N] dump-cells-xlsx PREFIX  the same for the .xlsx workbook,
//                                              whose sheets hold 1,048,576 rows
//
// dump-cells records exactly what the .xls export is asked to write, sheet split
// included. Rows of a date-time followed by numbers go to PREFIX.bin as doubles
// (little-endian, row after row) so a peer can load them without parsing text;
// every other cell is listed in PREFIX.json.
#include "ExportSelection.h"
#include "FileParser.h"
#include "RegistrationExport.h"
#include "WorkbookLayout.h"
#include "YearLongRegistration.h"

#include "XlsWorkbook.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace pyralo;

namespace {

class TCellDumpSink final : public TWorkbookSink {
public:
    explicit TCellDumpSink(const std::string& binPath) : FBin(binPath, std::ios::binary) {
        if (!FBin)
            throw std::runtime_error("cannot create " + binPath);
    }

    void addSheet(const QString& name) override {
        endRow();
        finishSheet();
        FSheet = QJsonObject{{"name", name}};
    }
    void setColumnWidth(int col, double width) override {
        FWidths.append(QJsonArray{col, width});
    }
    void label(int row, int col, const QString& text) override {
        cell(row, col, "label", text);
    }
    void mergedLabel(int row, int firstCol, int lastCol, const QString& text) override {
        endRow();
        FMerged.append(QJsonArray{row, firstCol, lastCol, text});
    }
    void number(int row, int col, double value) override {
        if (FRowOpen && row == FRow && col == FRowCols) {
            FRowValues.push_back(value);
            ++FRowCols;
            return;
        }
        cell(row, col, "number", value);
    }
    void date(int row, int col, TDateTime value) override { cell(row, col, "date", value); }
    void dateTime(int row, int col, TDateTime value) override {
        endRow();
        if (col != 0) {
            cell(row, col, "datetime", value);
            return;
        }
        FRowOpen = true;
        FRow = row;
        FRowCols = 1;
        FRowValues.assign(1, value);
    }

    void finish(const std::string& jsonPath) {
        endRow();
        finishSheet();
        QFile json(QString::fromStdString(jsonPath));
        if (!json.open(QIODevice::WriteOnly) ||
            json.write(QJsonDocument(QJsonObject{{"sheets", FSheets}}).toJson()) < 0)
            throw std::runtime_error("cannot write " + jsonPath);
        FBin.flush();
        if (!FBin)
            throw std::runtime_error("cannot write the cell values");
    }

private:
    void cell(int row, int col, const char* kind, const QJsonValue& value) {
        endRow();
        FCells.append(QJsonArray{row, col, kind, value});
    }
    // A row that turned out not to be a plain data row is listed cell by cell.
    void endRow() {
        if (!FRowOpen)
            return;
        FRowOpen = false;
        const bool continues = FDataRows > 0 && FRow == FDataFirstRow + FDataRows &&
                               FRowCols == FDataCols;
        if (FRowCols > 1 && (FDataRows == 0 || continues)) {
            if (FDataRows == 0) {
                FDataFirstRow = FRow;
                FDataCols = FRowCols;
                FDataOffset = FOffset;
            }
            ++FDataRows;
            FBin.write(reinterpret_cast<const char*>(FRowValues.data()),
                       std::streamsize(FRowValues.size() * sizeof(double)));
            FOffset += FRowValues.size() * sizeof(double);
            return;
        }
        FCells.append(QJsonArray{FRow, 0, "datetime", FRowValues[0]});
        for (int c = 1; c < FRowCols; ++c)
            FCells.append(QJsonArray{FRow, c, "number", FRowValues[size_t(c)]});
    }
    void finishSheet() {
        if (FSheet.isEmpty())
            return;
        FSheet["widths"] = FWidths;
        FSheet["cells"] = FCells;
        FSheet["merged"] = FMerged;
        FSheet["data"] = QJsonObject{{"first_row", FDataFirstRow},
                                     {"rows", FDataRows},
                                     {"cols", FDataCols},
                                     {"offset", double(FDataOffset)}};
        FSheets.append(FSheet);
        FSheet = {};
        FWidths = FCells = FMerged = {};
        FDataFirstRow = FDataRows = FDataCols = 0;
    }

    std::ofstream FBin;
    uint64_t FOffset = 0;
    QJsonArray FSheets;
    QJsonObject FSheet;
    QJsonArray FWidths, FCells, FMerged;
    bool FRowOpen = false;
    int FRow = 0, FRowCols = 0;
    std::vector<double> FRowValues;
    int FDataFirstRow = 0, FDataRows = 0, FDataCols = 0;
    uint64_t FDataOffset = 0;
};

const TExportIdentity Identity{QStringLiteral("PY-0012345"), QStringLiteral("2026-03-01")};

int usage() {
    std::fprintf(stderr, "usage: export_year [--steps N] generate|decode|export FILE|"
                         "dump-cells PREFIX|dump-cells-xlsx PREFIX\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    size_t steps = bench::YearOfMinutes;
    int arg = 1;
    if (arg + 1 < argc && std::strcmp(argv[arg], "--steps") == 0) {
        steps = std::strtoull(argv[arg + 1], nullptr, 10);
        arg += 2;
    }
    if (arg >= argc)
        return usage();
    const std::string mode = argv[arg];
    const bool needsFile = mode == "export" || mode == "dump-cells" || mode == "dump-cells-xlsx";
    if ((needsFile && arg + 1 >= argc) ||
        (!needsFile && mode != "generate" && mode != "decode"))
        return usage();

    try {
        TRegistrations raw = bench::YearLongRegistration(steps);
        if (mode == "generate") {
            std::printf("%zu records\n", raw[0].Samples.size());
            return 0;
        }
        TParser parser;
        // Taking over the records, as the explorer does with a fresh download.
        parser.DecodeBytes(std::move(raw));
        if (mode == "decode") {
            std::printf("%zu steps\n", parser.MeasurementSeries()[0].StepCount());
            return 0;
        }
        const std::string file = argv[arg + 1];
        if (mode == "export") {
            ExportData(parser, QString::fromLocal8Bit(file.c_str()), Identity);
            return 0;
        }
        TCellDumpSink sink(file + ".bin");
        constexpr int XlsxMaxRows = 1048576;
        WriteWorkbookLayout(SelectExportPieces(parser, {}), Identity,
                            mode == "dump-cells" ? XLS_MAX_ROWS : XlsxMaxRows, sink);
        sink.finish(file + ".json");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "export_year: %s\n", e.what());
        return 1;
    }
    return 0;
}
