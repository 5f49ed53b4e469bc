// .xlsx through our own streaming writer: cells are spelled and compressed as they
// come, on two threads, so the file never sits whole in memory and a year of
// one-minute steps costs little more than deflating its XML.
#include "AtomicReplace.h"
#include "RegistrationExport.h"
#include "TotalsLayout.h"
#include "WorkbookLayout.h"

#include "RemoveOnSignal.h"
#include "XlsxError.h"
#include "XlsxWorkbookWriter.h"

#include <QFile>
#include <QFileInfo>

#include <functional>

namespace pyralo {

namespace {

class TXlsxSink final : public TWorkbookSink {
public:
    explicit TXlsxSink(TXlsxWorkbookWriter& book) : FBook(book) {}

    void addSheet(const QString& name) override { FBook.addSheet(name.toStdString()); }
    void setExtent(int lastRow, int lastCol) override { FBook.setDimension(lastRow, lastCol); }
    void setColumnWidth(int col, double width) override { FBook.setColumnWidth(col, width); }
    void label(int row, int col, const QString& text) override {
        if (!text.isEmpty()) // an empty string cell is no cell in this format
            FBook.label(row, col, text.toStdString());
    }
    void mergedLabel(int row, int firstCol, int lastCol, const QString& text) override {
        FBook.mergeCells(row, firstCol, row, lastCol);
        FBook.label(row, firstCol, text.toStdString(), XlsxCentred);
    }
    void number(int row, int col, double value) override {
        FBook.number(row, col, value, XlsxTwoDecimals);
    }
    void date(int row, int col, TDateTime value) override {
        FBook.number(row, col, value, XlsxDate);
    }
    void dateTime(int row, int col, TDateTime value) override {
        FBook.number(row, col, value, XlsxDateTime);
    }

private:
    TXlsxWorkbookWriter& FBook;
};

constexpr int XlsxMaxRows = XLSX_MAX_ROWS;

// Fill places every cell, once, row by row.
void writeXlsx(const QString& FileName, const std::function<void(TWorkbookSink&)>& fill) {
    ReplaceFileAtomically(FileName, [&](const QString& tempPath) {
        const std::string path = QFile::encodeName(tempPath).toStdString();
        // A stopped program must not leave the hidden half-written file behind.
        const TRemoveOnSignal removeOnSignal(path);
        try {
            TXlsxWorkbookWriter book(path, FileName.toStdString());
            TXlsxSink sink(book);
            fill(sink);
            if (book.sheetCount() == 0)
                throw EExportError(QStringLiteral("There are no registrations to export"));
            book.close();
        } catch (const EExportError&) {
            throw;
        } catch (const EXlsxError& e) {
            throw EExportError(QString::fromStdString(e.what()));
        } catch (const std::exception& e) {
            throw EExportError(QStringLiteral("Cannot export to \"%1\": %2")
                                   .arg(FileName, QString::fromStdString(e.what())));
        }
    });
}

} // namespace

void ExportDataXlsx(const TParser& Parser, const QString& FileName, const TExportIdentity& Identity,
                    const TExportSelection& Selection, const TExportSettings& Settings) {
    const std::vector<TExportPiece> pieces = SelectExportPieces(Parser, Selection);
    const std::optional<TTotals> totals = ExportedTotals(pieces, Settings);
    writeXlsx(FileName, [&](TWorkbookSink& sink) {
        WriteWorkbookLayout(pieces, Identity, XlsxMaxRows, sink, Settings);
        if (totals)
            WriteTotalsSheets(*totals, XlsxMaxRows, sink);
    });
}

void ExportTotalsXlsx(const TTotals& Totals, const QString& FileName) {
    writeXlsx(FileName, [&](TWorkbookSink& sink) { WriteTotalsSheets(Totals, XlsxMaxRows, sink); });
}

} // namespace pyralo
