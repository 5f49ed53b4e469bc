// Serializes a TXlsWorkbook as a BIFF8 "Workbook" stream inside a compound file. The
// globals (with the shared strings) are built in memory; the sheets, whose sizes are known
// beforehand, are streamed straight to the output.
#pragma once

#include "SharedStringTable.h"
#include "XlsWorkbook.h"

#include <ostream>
#include <vector>

namespace pyralo {

class TXlsBiffWriter {
public:
    TXlsBiffWriter(const TSharedStringTable& strings, std::vector<TXlsSheet*> sheets)
        : FStrings(strings), FSheets(std::move(sheets)) {}

    void write(std::ostream& out);

private:
    using TCell = TXlsSheet::TCell;
    using TCellKind = TXlsSheet::TCellKind;

    template <class TVisit>
    static void visitCellRecords(const std::vector<TCell>& cells, TVisit&& visit);
    static uint64_t sheetSize(const TXlsSheet& sheet);
    void writeGlobals(TBiffRecordWriter& out, const std::vector<uint64_t>& sheetSizes);
    void writeSheet(TBiffRecordWriter& out, const TXlsSheet& sheet, bool first);

    const TSharedStringTable& FStrings;
    std::vector<TXlsSheet*> FSheets;
};

} // namespace pyralo
