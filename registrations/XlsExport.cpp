// The older binary workbook (.xls) through the project's own BIFF8 writer. The
// format holds 65,536 rows a sheet, so long registrations continue on more sheets.
// The layout runs twice, once to size every sheet and once to write it straight into
// the file, so no cell is kept and memory does not grow with the registrations.
// Totals, when asked for, take worksheets of their own after the registrations'.
#include "RegistrationExport.h"
#include "TotalsLayout.h"
#include "WorkbookLayout.h"

#ifdef PYRALO_HAVE_XLS
#include "AtomicReplace.h"
#include "XlsStreamingWorkbook.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#endif

namespace pyralo {

#ifdef PYRALO_HAVE_XLS

namespace {

class TXlsSink final : public TWorkbookSink {
public:
    explicit TXlsSink(TXlsStreamingWorkbook& book) : FBook(book) {}

    void addSheet(const QString& name) override { FBook.addSheet(name.toStdString()); }
    void setColumnWidth(int col, double width) override { FBook.setColumnWidth(col, width); }
    void label(int row, int col, const QString& text) override {
        FBook.writeLabel(row, col, text.toStdString());
    }
    void mergedLabel(int row, int firstCol, int lastCol, const QString& text) override {
        FBook.writeMergedLabel(row, firstCol, row, lastCol, text.toStdString());
    }
    void number(int row, int col, double value) override {
        FBook.writeNumber(row, col, value, {.number = TXlsNumberFormat::TwoDecimals});
    }
    void date(int row, int col, TDateTime value) override { FBook.writeDate(row, col, value); }
    void dateTime(int row, int col, TDateTime value) override {
        FBook.writeDateTime(row, col, value);
    }

private:
    TXlsStreamingWorkbook& FBook;
};

// Fill places every cell; it runs twice (sizes first, then the bytes).
void writeXls(const QString& FileName, const std::function<void(TWorkbookSink&)>& fill) {
    try {
        TXlsStreamingWorkbook book;
        TXlsSink sink(book);
        fill(sink);
        if (book.sheetCount() == 0)
            throw EExportError(QStringLiteral("There are no registrations to export"));
        // The export target rules (regular files only, links, kept mode) are the
        // same for every format.
        ReplaceFileAtomically(FileName, [&](const QString& tempPath) {
            std::ofstream out(QFile::encodeName(tempPath).toStdString(), std::ios::binary | std::ios::trunc);
            errno = 0;
            try {
                if (out)
                    book.write(out, [&] { fill(sink); });
            } catch (const std::exception&) {
                // The writer's own message does not say why; a full disk or a size
                // limit is what the user can act on.
                const int error = errno;
                if (error == ENOSPC || error == EDQUOT || error == EFBIG || error == EIO)
                    throw EExportError(QStringLiteral("Cannot write \"%1\": %2")
                                           .arg(FileName, QString::fromLocal8Bit(std::strerror(error))));
                throw;
            }
            out.close();
            if (!out)
                throw EExportError(QStringLiteral("Cannot write \"%1\": %2")
                                       .arg(FileName, QString::fromLocal8Bit(std::strerror(errno ? errno : EIO))));
        });
    } catch (const EExportError&) {
        throw;
    } catch (const std::exception& e) {
        throw EExportError(QStringLiteral("Cannot export to \"%1\": %2")
                               .arg(FileName, QString::fromStdString(e.what())));
    }
}

} // namespace

bool XlsExportAvailable() {
    return true;
}

void ExportDataXls(const TParser& Parser, const QString& FileName, const TExportIdentity& Identity,
                   const TExportSelection& Selection, const TExportSettings& Settings) {
    const std::vector<TExportPiece> pieces = SelectExportPieces(Parser, Selection);
    const std::optional<TTotals> totals = ExportedTotals(pieces, Settings);
    writeXls(FileName, [&](TWorkbookSink& sink) {
        WriteWorkbookLayout(pieces, Identity, XLS_MAX_ROWS, sink, Settings);
        if (totals)
            WriteTotalsSheets(*totals, XLS_MAX_ROWS, sink);
    });
}

void ExportTotalsXls(const TTotals& Totals, const QString& FileName) {
    writeXls(FileName, [&](TWorkbookSink& sink) { WriteTotalsSheets(Totals, XLS_MAX_ROWS, sink); });
}

#else

bool XlsExportAvailable() {
    return false;
}

void ExportDataXls(const TParser&, const QString& FileName, const TExportIdentity&,
                   const TExportSelection&, const TExportSettings&) {
    throw EExportError(QStringLiteral("Cannot export to \"%1\": the .xls format is not available "
                                      "in this build; choose .xlsx or .csv")
                           .arg(FileName));
}

void ExportTotalsXls(const TTotals&, const QString& FileName) {
    ExportDataXls(TParser(), FileName, {}, {}, {});
}

#endif

} // namespace pyralo
