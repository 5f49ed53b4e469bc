/*
 * Presents totals kept elsewhere as a flat, read-only Qt table, formatting each cell only when a
 * view asks for it. Column 0 is the period; after it every totals column takes two table columns,
 * its total and then its share. The counts, cells and headings all rely on that layout, so they
 * must change together.
 */
#include "TotalsTableModel.h"

#include "ExportLayout.h"

namespace pyralo {

// Only the pointer is kept: the totals must stay alive while set here, and a change in their rows
// or columns needs another call, whose reset makes the views read anew.
void TTotalsTableModel::SetTotals(const TTotals* Totals) {
    beginResetModel();
    FTotals = Totals;
    endResetModel();
}

void TTotalsTableModel::SetLocale(const QLocale& Locale) {
    beginResetModel();
    FLocale = Locale;
    endResetModel();
}

// A valid parent is a cell, and cells have no children; without totals the table is empty.
int TTotalsTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !FTotals ? 0 : int(FTotals->Rows.size());
}

int TTotalsTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !FTotals ? 0 : 1 + 2 * int(FTotals->Columns.size());
}

// Column counts totals columns, not table columns, and is not checked here.
QString TTotalsTableModel::TotalText(const TTotalsRow& Row, size_t Column) const {
    return Row.Cells[Column].HasData() ? FLocale.toString(Row.Cells[Column].Total, 'f', 2)
                                       : QStringLiteral("–");
}

QString TTotalsTableModel::ShareText(const TTotalsRow& Row, size_t Column) const {
    return FLocale.toString(Row.Share(Column) * 100.0, 'f', 1) + QStringLiteral(" %");
}

QVariant TTotalsTableModel::data(const QModelIndex& index, int role) const {
    if (!FTotals || !index.isValid() || index.row() >= rowCount() ||
        index.column() >= columnCount())
        return {};
    const TTotalsRow& row = FTotals->Rows[size_t(index.row())];
    const int col = index.column();
    // Answered before the period column returns, so that column gets its alignment too.
    if (role == Qt::TextAlignmentRole)
        return col == 0 ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                        : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (col == 0)
        return role == Qt::DisplayRole ? QVariant(TotalsPeriodLabel(FTotals->Per, row.Start))
                                       : QVariant();
    // Table column 4 gives (4 - 1) / 2 = 1 and an odd remainder: the share of the second totals
    // column.
    const size_t column = size_t(col - 1) / 2;
    const bool share = (col - 1) % 2 == 1;
    if (role == Qt::DisplayRole)
        return share ? ShareText(row, column) : TotalText(row, column);
    if (role == Qt::ToolTipRole && share)
        return QStringLiteral("%1 of %2 s of this %3 have data")
            .arg(FLocale.toString(row.Cells[column].CoveredSeconds),
                 FLocale.toString(row.End - row.Start), TotalsPeriodName(FTotals->Per));
    return {};
}

QVariant TTotalsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // A negative section must be turned away before the conversion to size_t below.
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || !FTotals || section < 0 ||
        section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section == 0)
        return QStringLiteral("Period");
    const TTotalsColumn& c = FTotals->Columns[size_t(section - 1) / 2];
    if ((section - 1) % 2 == 1)
        return QStringLiteral("Share");
    return QStringLiteral("%1\n%2").arg(ChannelTitle(c.Channel), c.Unit);
}

} // namespace pyralo
