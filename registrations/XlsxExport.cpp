// .xlsx through libxlsxwriter. Constant-memory mode streams each row to disk, so a
// year of one-minute steps does not have to fit in memory as cell objects.
#include "AtomicReplace.h"
#include "RegistrationExport.h"
#include "WorkbookLayout.h"

#include <QFile>

#include <xlsxwriter.h>

#include <memory>

namespace pyralo {

namespace {

constexpr int XlsxMaxRows = 1048576;

class TXlsxSink final : public TWorkbookSink {
public:
    explicit TXlsxSink(const QString& path) {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        FBook = workbook_new_opt(QFile::encodeName(path).constData(), &options);
        if (!FBook)
            throw EExportError(QStringLiteral("Cannot start the workbook \"%1\"").arg(path));
        FTwoDecimals = workbook_add_format(FBook);
        format_set_num_format(FTwoDecimals, "0.00");
        FDate = workbook_add_format(FBook);
        format_set_num_format(FDate, "yyyy-mm-dd");
        FDateTime = workbook_add_format(FBook);
        format_set_num_format(FDateTime, "yyyy-mm-dd hh:mm:ss");
        FCentred = workbook_add_format(FBook);
        format_set_align(FCentred, LXW_ALIGN_CENTER);
    }
    ~TXlsxSink() override {
        if (FBook)
            workbook_close(FBook); // only after a failure: nothing is kept of it
    }

    void close() {
        const lxw_error error = workbook_close(FBook);
        FBook = nullptr;
        if (error != LXW_NO_ERROR)
            throw EExportError(QStringLiteral("Cannot write the workbook: %1")
                                   .arg(QString::fromUtf8(lxw_strerror(error))));
    }

    void addSheet(const QString& name) override {
        FSheet = workbook_add_worksheet(FBook, name.toUtf8().constData());
        if (!FSheet)
            throw EExportError(QStringLiteral("Cannot add the worksheet \"%1\"").arg(name));
    }
    void setColumnWidth(int col, double width) override {
        check(worksheet_set_column(FSheet, lxw_col_t(col), lxw_col_t(col), width, nullptr));
    }
    void label(int row, int col, const QString& text) override {
        if (!text.isEmpty()) // an empty string cell is no cell in this format
            check(worksheet_write_string(FSheet, lxw_row_t(row), lxw_col_t(col),
                                         text.toUtf8().constData(), nullptr));
    }
    void mergedLabel(int row, int firstCol, int lastCol, const QString& text) override {
        check(worksheet_merge_range(FSheet, lxw_row_t(row), lxw_col_t(firstCol), lxw_row_t(row),
                                    lxw_col_t(lastCol), text.toUtf8().constData(), FCentred));
    }
    void number(int row, int col, double value) override {
        check(worksheet_write_number(FSheet, lxw_row_t(row), lxw_col_t(col), value, FTwoDecimals));
    }
    void date(int row, int col, TDateTime value) override {
        check(worksheet_write_number(FSheet, lxw_row_t(row), lxw_col_t(col), value, FDate));
    }
    void dateTime(int row, int col, TDateTime value) override {
        check(worksheet_write_number(FSheet, lxw_row_t(row), lxw_col_t(col), value, FDateTime));
    }

private:
    static void check(lxw_error error) {
        if (error != LXW_NO_ERROR)
            throw EExportError(QStringLiteral("Cannot fill the workbook: %1")
                                   .arg(QString::fromUtf8(lxw_strerror(error))));
    }

    lxw_workbook* FBook = nullptr;
    lxw_worksheet* FSheet = nullptr;
    lxw_format* FTwoDecimals = nullptr;
    lxw_format* FDate = nullptr;
    lxw_format* FDateTime = nullptr;
    lxw_format* FCentred = nullptr;
};

} // namespace

void ExportDataXlsx(const TParser& Parser, const QString& FileName,
                    const TExportIdentity& Identity) {
    ReplaceFileAtomically(FileName, [&](const QString& tempPath) {
        TXlsxSink sink(tempPath);
        try {
            WriteWorkbookLayout(Parser, Identity, XlsxMaxRows, sink);
        } catch (const EExportError&) {
            throw;
        } catch (const std::exception& e) {
            throw EExportError(QStringLiteral("Cannot export to \"%1\": %2")
                                   .arg(FileName, QString::fromStdString(e.what())));
        }
        sink.close();
    });
}

} // namespace pyralo
