// The in-memory sensor table behind the SENSORS grid: closed until a load, rows
// always in ascending model order, every edit checked per cell. A rejected edit
// leaves the cell as it was and says why through editRejected. Cells holding a
// value the instrument would refuse (from a file or the instrument itself) are
// reported through SensorFaultRole and their tool tip gives the reason.
#pragma once

#include "SensorRow.h"

#include <QAbstractTableModel>

#include <optional>
#include <vector>

namespace pyralo {

class TSensorTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // true for a cell whose value the instrument would refuse.
    static constexpr int SensorFaultRole = Qt::UserRole + 1;

    explicit TSensorTableModel(QObject* parent = nullptr);

    // The grid shows the time base before the integral unit.
    static TSensorField FieldOfColumn(int column);
    static int ColumnOfField(TSensorField field);

    bool IsOpen() const { return FOpen; }
    bool HasRows() const { return FOpen && !FRows.empty(); }
    const std::vector<TSensorRow>& Rows() const { return FRows; }
    // Opens the table with these rows (sorted by model, equal models kept in order).
    void Replace(std::vector<TSensorRow> rows);
    // Discards the rows and closes the table.
    void Close();

    // A blank row (it sorts first); its row number. When a blank model is already
    // in the table, that row is returned instead of a second one; with as many
    // rows as any instrument holds, none is added (-1, editRejected says why).
    int InsertBlankRow();
    // Cells whose value the instrument would refuse.
    int FaultyCellCount() const;
    bool RemoveRowAt(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // The reason of the last rejected edit.
    QString LastError() const { return FLastError; }

signals:
    void editRejected(const QString& reason);
    // Rows were added, removed or replaced, or the table opened or closed.
    void rowsChangedCount();

private:
    bool Reject(const QString& reason);
    std::optional<QString> CrossFieldProblem(int row, TSensorField field,
                                             const QVariant& parsed) const;
    void MoveToSortedPlace(int row);

    std::vector<TSensorRow> FRows;
    bool FOpen = false;
    QString FLastError;
};

} // namespace pyralo
