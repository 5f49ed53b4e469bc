// The cells of an exported workbook, placed once for every workbook format.
// A format implements TWorkbookSink; WriteWorkbookLayout fills it sheet by sheet,
// row by row in ascending order (streaming writers rely on that).
#pragma once

#include "ExportLayout.h"
#include "ExportSelection.h"

#include <QString>

namespace pyralo {

class TWorkbookSink {
public:
    virtual ~TWorkbookSink() = default;
    // Later cells go to this sheet until the next one is added.
    virtual void addSheet(const QString& name) = 0;
    // The sheet's last row and column, told before its first cell so that a writer
    // that streams can state the sheet's size up front (readers size it from that).
    virtual void setExtent(int lastRow, int lastCol) {
        (void)lastRow;
        (void)lastCol;
    }
    virtual void setColumnWidth(int col, double widthInCharacters) = 0;
    virtual void label(int row, int col, const QString& text) = 0;
    // One centred text over columns firstCol..lastCol of the row, merged.
    virtual void mergedLabel(int row, int firstCol, int lastCol, const QString& text) = 0;
    // Shown with two decimals.
    virtual void number(int row, int col, double value) = 0;
    virtual void date(int row, int col, TDateTime value) = 0;
    virtual void dateTime(int row, int col, TDateTime value) = 0;
};

void WriteWorkbookLayout(const std::vector<TExportPiece>& Pieces, const TExportIdentity& Identity,
                         int MaxRows, TWorkbookSink& Sink, const TExportSettings& Settings = {});

} // namespace pyralo
