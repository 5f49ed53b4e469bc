// The totals as a table: the period, then per column its total and its share.
#pragma once

#include "Totals.h"

#include <QAbstractTableModel>
#include <QLocale>

namespace pyralo {

class TTotalsTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetTotals(const TTotals* Totals);
    // Numbers in the user's way; periods keep the fixed forms of the exports.
    void SetLocale(const QLocale& Locale);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // "24,000.00"; a dash where the channel has no data. "75.0 %".
    QString TotalText(const TTotalsRow& Row, size_t Column) const;
    QString ShareText(const TTotalsRow& Row, size_t Column) const;

private:
    const TTotals* FTotals = nullptr;
    QLocale FLocale = QLocale::system();
};

} // namespace pyralo
