// The read-only text grids of the calibration station (adjustment factors,
// calibration results): row 0 and column 0 are headings on the button colour,
// numbers right-aligned so their digits line up.
#pragma once

#include <QTableWidget>

namespace pyralo {

inline void SetGridText(QTableWidget* grid, int row, int column, const QString& text, bool centred) {
    auto* item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled);
        grid->setItem(row, column, item);
    }
    item->setText(text);
    item->setTextAlignment(centred ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter);
    if (row == 0 || column == 0)
        item->setBackground(grid->palette().button());
}

} // namespace pyralo
