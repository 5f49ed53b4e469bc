/*
 * Presents the sensor rows as an editable Qt table kept sorted by model. Replace loads a whole
 * table and InsertBlankRow adds one row at the top. An edit enters through setData, which checks
 * the value, then its partner field, then duplicate models, and only then stores it and moves the
 * row to its sorted place. Refusals go through Reject, which keeps the reason and signals it.
 * Loaded rows are not checked; data and FaultyCellCount work out their faults from SensorRowFaults
 * on request.
 */
#include "SensorTableModel.h"

#include <algorithm>
#include <array>

namespace pyralo {

namespace {

// The display order differs from the stored order: column 5 is sfTimebase and column 6
// sfIntegralUnit, the reverse of the enum. Each field must appear exactly once, or ColumnOfField
// returns a column past the end. Convert between the two orders with the functions below, never
// with a cast.
constexpr std::array<TSensorField, SensorFieldCount> GridColumns = {
    sfModel,    sfMinSens,      sfMaxSens,  sfScalar,      sfNormalUnit,
    sfTimebase, sfIntegralUnit, sfDecimals, sfNotNegative, sfFullScale};

// Ordinal comparison: the order does not depend on the user's locale.
bool ModelLess(const TSensorRow& a, const TSensorRow& b) {
    // Compares UTF-16 units, so "Z" comes before "a" and an empty model before all others.
    return a.Model < b.Model;
}

} // namespace

TSensorTableModel::TSensorTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// The column must lie in 0..9; there is no check here, so headerData tests the section before
// calling.
TSensorField TSensorTableModel::FieldOfColumn(int column) {
    return GridColumns[static_cast<size_t>(column)];
}

int TSensorTableModel::ColumnOfField(TSensorField field) {
    return static_cast<int>(std::find(GridColumns.begin(), GridColumns.end(), field) -
                            GridColumns.begin());
}

void TSensorTableModel::Replace(std::vector<TSensorRow> rows) {
    // Equal models are possible in what is loaded; the stable sort leaves them in the order they
    // came.
    std::stable_sort(rows.begin(), rows.end(), ModelLess);
    beginResetModel();
    FRows = std::move(rows);
    FOpen = true;
    endResetModel();
    emit rowsChangedCount();
}

void TSensorTableModel::Close() {
    beginResetModel();
    FRows.clear();
    FOpen = false;
    endResetModel();
    emit rowsChangedCount();
}

int TSensorTableModel::InsertBlankRow() {
    // A blank row already present is handed back, so repeated calls do not pile up blanks. This
    // comes before the limit check, so a full table with a blank row still returns that row.
    for (size_t i = 0; i < FRows.size(); ++i)
        if (FRows[i].Model.isEmpty())
            return static_cast<int>(i);
    if (FRows.size() >= static_cast<size_t>(MaxSensorRows)) {
        Reject(
            QStringLiteral("The table holds %1 sensors; no PYRALO holds more.").arg(MaxSensorRows));
        return -1;
    }
    FOpen = true;
    // The top is the sorted place of an empty model, so no move is needed until the model is
    // typed.
    beginInsertRows({}, 0, 0);
    FRows.insert(FRows.begin(), TSensorRow{});
    endInsertRows();
    emit rowsChangedCount();
    return 0;
}

int TSensorTableModel::FaultyCellCount() const {
    int count = 0;
    for (const TSensorRow& row : FRows) {
        // One flag per field, because a text both too long and unstorable gives two faults but is
        // one cell.
        std::array<bool, SensorFieldCount> faulty{};
        for (const TSensorFault& fault : SensorRowFaults(row))
            faulty[fault.Field] = true;
        count += static_cast<int>(std::count(faulty.begin(), faulty.end(), true));
    }
    return count;
}

bool TSensorTableModel::RemoveRowAt(int row) {
    if (row < 0 || row >= rowCount())
        return false;
    beginRemoveRows({}, row, row);
    FRows.erase(FRows.begin() + row);
    endRemoveRows();
    emit rowsChangedCount();
    return true;
}

int TSensorTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TSensorTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : SensorFieldCount;
}

QVariant TSensorTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TSensorRow& row = FRows[static_cast<size_t>(index.row())];
    const TSensorField field = FieldOfColumn(index.column());
    // The whole row is judged even for one cell, since a min. above its max. is a fault neither
    // value shows alone.
    if (role == SensorFaultRole || role == Qt::ToolTipRole) {
        QStringList reasons;
        for (const TSensorFault& fault : SensorRowFaults(row))
            if (fault.Field == field)
                reasons << fault.Reason;
        if (role == SensorFaultRole)
            return !reasons.isEmpty();
        return reasons.isEmpty() ? QVariant()
                                 : QVariant(QStringLiteral("The PYRALO would refuse this: %1.")
                                                .arg(reasons.join(QStringLiteral("; "))));
    }
    // The flag is drawn as a check box only; the other roles return nothing, so no text appears
    // beside it.
    if (field == sfNotNegative) {
        if (role == Qt::CheckStateRole)
            return row.NotNegative ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    const bool text = SensorFieldDef(field).Type == TSensorFieldType::Text;
    // A control character (only the instrument can have put one there) is shown
    // as \xHH.
    if (role == Qt::DisplayRole && text)
        return VisibleText(SensorFieldValue(row, field).toString());
    // Numbers go out as plain digits in a string. Given a qint64, Qt's standard delegate would
    // format it by locale, perhaps with group separators. The edit role returns a text unescaped,
    // so an editor starts from the real characters.
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return text ? SensorFieldValue(row, field)
                    : QVariant(SensorFieldValue(row, field).toString());
    if (role == Qt::TextAlignmentRole && SensorFieldDef(field).Type != TSensorFieldType::Text)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TSensorTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal && section >= 0 && section < SensorFieldCount)
        return QString::fromLatin1(SensorFieldDef(FieldOfColumn(section)).Caption);
    if (orientation == Qt::Vertical)
        return section + 1;
    return {};
}

Qt::ItemFlags TSensorTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (FieldOfColumn(index.column()) == sfNotNegative)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

// Returns false so that setData can refuse in one statement. FLastError keeps the last reason; a
// later successful edit does not clear it.
bool TSensorTableModel::Reject(const QString& reason) {
    FLastError = reason;
    emit editRejected(reason);
    return false;
}

bool TSensorTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.row() >= rowCount())
        return false;
    const TSensorField field = FieldOfColumn(index.column());
    QVariant input = value;
    if (field == sfNotNegative) {
        if (role != Qt::CheckStateRole && role != Qt::EditRole)
            return false;
        // Turned into a bool before validation, so a partly checked state counts as false.
        if (role == Qt::CheckStateRole)
            input = value.toInt() == Qt::Checked;
    } else if (role != Qt::EditRole) {
        return false;
    }
    const QString caption = QString::fromLatin1(SensorFieldDef(field).Caption);
    QVariant parsed;
    // Called without allowUnknownScalar, so "?" cannot be typed in, though a loaded row may show
    // it.
    if (const auto error = ValidateSensorField(field, input, &parsed))
        return Reject(QStringLiteral("%1: %2.").arg(caption, *error));
    const int row = index.row();
    if (const auto problem = CrossFieldProblem(row, field, parsed))
        return Reject(QStringLiteral("%1: %2.").arg(caption, *problem));
    if (field == sfModel) {
        const QString model = parsed.toString();
        // The row itself is skipped, so confirming an unchanged model is accepted. The comparison
        // is exact: "CMP10" and "cmp10" may stand side by side, but a second empty model is
        // refused.
        for (int i = 0; i < rowCount(); ++i)
            if (i != row && FRows[static_cast<size_t>(i)].Model == model)
                return Reject(
                    QStringLiteral("%1: \"%2\" is already in the table.").arg(caption, model));
    }
    SetSensorFieldValue(FRows[static_cast<size_t>(row)], field, parsed);
    // Must be sent before the move, while index still points at the edited row.
    emit dataChanged(index, index);
    if (field == sfModel)
        MoveToSortedPlace(row);
    return true;
}

// Compares the new value with the stored partner. With 7 and 14 in the row, a min. of 20 is
// refused until the max. is raised. With a max. of 0 the min. of 7 is accepted, and
// SensorRowFaults marks both cells until the max. reaches 7.
std::optional<QString> TSensorTableModel::CrossFieldProblem(int row, TSensorField field,
                                                            const QVariant& parsed) const {
    const TSensorRow& r = FRows[static_cast<size_t>(row)];
    const QString other =
        QString::fromLatin1(SensorFieldDef(field == sfMinSens ? sfMaxSens : sfMinSens).Caption);
    // A max. of 0 is a row not filled in yet: its min. may come first.
    if (field == sfMinSens && r.MaxSens != 0 && parsed.toLongLong() > r.MaxSens)
        return QStringLiteral("%1 is above the %2 of %3; raise the maximum first")
            .arg(parsed.toLongLong())
            .arg(other)
            .arg(r.MaxSens);
    if (field == sfMaxSens && parsed.toLongLong() < r.MinSens)
        return QStringLiteral("%1 is below the %2 of %3; lower the minimum first")
            .arg(parsed.toLongLong())
            .arg(other)
            .arg(r.MinSens);
    return std::nullopt;
}

void TSensorTableModel::MoveToSortedPlace(int row) {
    const TSensorRow moved = FRows[static_cast<size_t>(row)];
    std::vector<TSensorRow> others = FRows;
    others.erase(others.begin() + row);
    // Searched without the moved row, so target is its final index. The other rows must already be
    // in order for this to work.
    const int target = static_cast<int>(
        std::upper_bound(others.begin(), others.end(), moved, ModelLess) - others.begin());
    if (target == row)
        return;
    // Qt's destination is the row before which it lands, counted before the move.
    beginMoveRows({}, row, row, {}, target > row ? target + 1 : target);
    // Between beginMoveRows and endMoveRows, so views can carry selections along. With A, B, C, D
    // and A renamed to C2, target is 2 and Qt is told 3, the old index of D; moving up, both
    // numbers agree. An unmoved row returned earlier because Qt refuses a move onto itself.
    FRows = std::move(others);
    FRows.insert(FRows.begin() + target, moved);
    endMoveRows();
}

} // namespace pyralo
