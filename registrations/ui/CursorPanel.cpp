/*
 * Builds a label above a five-column table once, then refills both from whatever readout it is
 * handed; no figures are computed here. SetReadout may be called any number of times and replaces
 * the whole content each time, so nothing of an earlier readout stays behind. Visibility follows
 * the data: an empty heading hides the whole panel, while empty rows hide just the table.
 * WholeTextWidth measures the content held at the moment, so ask it after SetReadout.
 */
#include "CursorPanel.h"

#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

namespace pyralo {

TCursorPanel::TCursorPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CursorPanel"));
    lblCursorTimes = new QLabel(this);
    lblCursorTimes->setObjectName(QStringLiteral("lblCursorTimes"));
    lblCursorTimes->setTextFormat(Qt::PlainText);
    lblCursorTimes->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblCursorTimes->setWordWrap(true);
    tblCursorStatistics = new QTableWidget(0, 5, this);
    tblCursorStatistics->setObjectName(QStringLiteral("tblCursorStatistics"));
    tblCursorStatistics->setHorizontalHeaderLabels(
        {QStringLiteral("Series"), QStringLiteral("Minimum"), QStringLiteral("Mean"),
         QStringLiteral("Maximum"), QStringLiteral("Steps")});
    tblCursorStatistics->verticalHeader()->hide();
    // Rows as compact as the registrations table's, names on one line.
    tblCursorStatistics->setWordWrap(false);
    tblCursorStatistics->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Taken from the panel's font once, here: a font 16 pixels high gives rows of 22, and a later
    // font change does not alter them.
    tblCursorStatistics->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    tblCursorStatistics->horizontalHeader()->setHighlightSections(false);
    tblCursorStatistics->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblCursorStatistics->setSelectionMode(QAbstractItemView::NoSelection);
    tblCursorStatistics->setFocusPolicy(Qt::NoFocus);
    tblCursorStatistics->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < 5; ++c)
        tblCursorStatistics->horizontalHeader()->setSectionResizeMode(
            c, QHeaderView::ResizeToContents);
    setToolTip(QStringLiteral(
        "Over the time steps from A's to B's, both included. A step counts whole: its minimum, "
        "average and maximum are all that is known of it. Time between registrations adds "
        "nothing. The mean weighs each step by its length."));

    auto* layout = new QVBoxLayout(this);
    // WholeTextWidth adds nothing for margins, which is right only while these stay 0.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lblCursorTimes);
    layout->addWidget(tblCursorStatistics, 1);
    // Hidden explicitly, so that showing the parent does not bring up an empty panel before the
    // first readout.
    hide();
}

void TCursorPanel::SetReadout(const TCursorReadout& Readout,
                              const std::function<QColor(size_t Series)>& Colour) {
    lblCursorTimes->setText(Readout.Heading);
    tblCursorStatistics->setRowCount(static_cast<int>(Readout.Rows.size()));
    for (int r = 0; r < tblCursorStatistics->rowCount(); ++r) {
        const TCursorRow& row = Readout.Rows[static_cast<size_t>(r)];
        // Same order as the header labels; the two must change together.
        const QString cells[] = {row.Name, row.Min, row.Mean, row.Max, row.Steps};
        for (int c = 0; c < 5; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (c > 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table owns the item and deletes the one it replaces, so refilling leaks nothing.
            tblCursorStatistics->setItem(r, c, item);
        }
        // Looked up by row.Series, not by the row number r. Without a Colour function the fresh
        // item simply has no swatch.
        if (Colour)
            tblCursorStatistics->item(r, 0)->setData(Qt::DecorationRole, Colour(row.Series));
    }
    // Without both cursors there is nothing to sum up: the times say why.
    tblCursorStatistics->setVisible(!Readout.Rows.empty());
    setVisible(!Readout.Heading.isEmpty());
}

int TCursorPanel::WholeTextWidth() const {
    const QTableWidget* table = tblCursorStatistics;
    const QAbstractItemView* view = table; // the table view keeps the measure to itself
    // Room for the vertical scroll bar is counted even when none shows: a frame of 1 and a bar of
    // 16 give 18 before any column.
    int width = 2 * table->frameWidth() +
                table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table);
    // Hints rather than current widths, since column 0 stretches and its width says nothing about
    // its text. With no rows the header's hint decides.
    for (int c = 0; c < table->columnCount(); ++c)
        width +=
            std::max(view->sizeHintForColumn(c), table->horizontalHeader()->sectionSizeHint(c));
    return width;
}

} // namespace pyralo
