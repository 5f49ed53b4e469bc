/*
 * Builds a fixed table of 8 rows by 5 columns, with headings in its first row and first column,
 * and writes calibration readings into the rest. The constructor sizes the table from its font,
 * then calls ClearGrid, so a new frame already shows its headings. ShowPoint later fills one row
 * for one gain, and ClearGrid empties those cells again without changing the size.
 */
#include "fraResults.h"
#include "TextGrid.h"

#include "CalibrationPageTexts.h"

#include <QFontMetrics>
#include <QHeaderView>

#include <algorithm>
#include <QTableWidget>
#include <QVBoxLayout>

namespace pyralo {

namespace {
constexpr int Rows = 8;
constexpr int Columns = 5;
constexpr int ColumnWidths[Columns] = {64, 64, 68, 64, 64};
constexpr int RowHeight = 21;

// Row 0 and column 0 are flagged as headings for SetGridText, since the table's own header views
// are hidden.
void SetText(QTableWidget* grid, int row, int column, const QString& text) {
    SetGridText(grid, row, column, text, row == 0 || column == 0);
}
} // namespace

TResultsFrame::TResultsFrame(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("TResultsFrame"));
    sgResults = new QTableWidget(Rows, Columns, this);
    sgResults->setObjectName(QStringLiteral("sgResults"));
    // The headings are cells of row 0 and column 0, as on the certificate.
    sgResults->horizontalHeader()->setVisible(false);
    sgResults->verticalHeader()->setVisible(false);
    sgResults->setFrameShape(QFrame::NoFrame);
    sgResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgResults->setSelectionMode(QAbstractItemView::NoSelection);
    sgResults->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgResults->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgResults->setFocusPolicy(Qt::NoFocus);
    // The design widths, or wider where today's fonts need it: a reading such
    // as "-1234567.89" or a heading must never be cut to "12000...".
    const QFontMetrics metrics(sgResults->font());
    const int number = metrics.horizontalAdvance(QStringLiteral("-1234567.89")) + 12;
    int width = 0;
    for (int c = 0; c < Columns; ++c) {
        const int heading = metrics.horizontalAdvance(QString::fromUtf8(ResultsHeadings[c])) + 12;
        // Column 0 holds no readings, so only its design width and heading count. If number came
        // to 90 and the heading to 70, column 2 would get 90 instead of 68.
        const int w = std::max({ColumnWidths[c], heading, c == 0 ? 0 : number});
        sgResults->setColumnWidth(c, w);
        width += w;
    }
    const int rowHeight = std::max(RowHeight, metrics.height() + 4);
    for (int r = 0; r < Rows; ++r)
        sgResults->setRowHeight(r, rowHeight);
    // With both scroll bars off, the fixed size must hold all rows and columns; at 21 pixels a row
    // the height is 8 * 21 + 2 = 170.
    sgResults->setFixedSize(width + 2, Rows * rowHeight + 2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sgResults);
    ClearGrid();
}

void TResultsFrame::ClearGrid() {
    for (int c = 0; c < Columns; ++c)
        SetText(sgResults, 0, c, QString::fromUtf8(ResultsHeadings[c]));
    for (int r = 1; r < Rows; ++r) {
        SetText(sgResults, r, 0, QString::fromLatin1(ResultsGainHeadings[r - 1]));
        for (int c = 1; c < Columns; ++c)
            SetText(sgResults, r, c, QString());
    }
}

void TResultsFrame::ShowPoint(TPGA gain, const TCalibrationPoint& point, bool fullScale) {
    // texts has no entry for the heading column, so columns 1 to 4 show texts 0 to 3. The numeric
    // value of gain picks the row, 0 giving row 1, and must lie in 0 to 6.
    const auto texts = resultRowTexts(point, fullScale);
    for (int c = 1; c < Columns; ++c)
        SetText(sgResults, int(gain) + 1, c, QString::fromStdString(texts[c - 1]));
}

// A position without an item, such as one outside the grid, reads as an empty string, like a
// cleared cell.
QString TResultsFrame::Cell(int row, int column) const {
    const auto* item = sgResults->item(row, column);
    return item ? item->text() : QString();
}

} // namespace pyralo
