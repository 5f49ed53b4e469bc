/*
 * Shows one row per registration and translates between rows and registrations. Sorting moves the
 * rows, so a row number says nothing lasting: each filled cell carries its registration's index,
 * and RegistrationAt and RowOf go by that. Callers name registrations by index, both when
 * selecting and when marking one partial. DescribeRegistration makes the texts and the sort
 * numbers, FillRow puts them into cells, and SortBy orders the rows by those numbers.
 */
#include "RegistrationsTable.h"

#include "ExploreRules.h"
#include "ExportLayout.h"
#include "WallClock.h"

#include <QHeaderView>

#include <cmath>

namespace pyralo {

namespace {

// Position of the registration in the data, on the first cell of its row.
constexpr int RegistrationRole = Qt::UserRole;
// The number a cell is sorted by, held as a double.
constexpr int OrderRole = Qt::UserRole + 1;

// The order here must match RegistrationColumns and the Texts and Order lists of
// DescribeRegistration, since FillRow uses the column number as the index into both.
enum Column { StartColumn, EndColumn, DurationColumn, StepColumn, ChannelsColumn, StepsColumn };

// Sorts by the number each cell carries, not by its text ("9 s" before "10 s").
class TOrderedItem : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;
    // Two registrations with the same 60 s step compare by their index, say 3 before 5, so no two
    // rows count as equal.
    bool operator<(const QTableWidgetItem& other) const override {
        const double a = data(OrderRole).toDouble(), b = other.data(OrderRole).toDouble();
        if (a != b)
            return a < b;
        // Equal: the data's own order, so a sort is stable and repeatable.
        return data(RegistrationRole).toInt() < other.data(RegistrationRole).toInt();
    }
};

// A channel whose model is blank is shown by its title instead.
QString channelText(const TMeasurementSerie& Serie) {
    QStringList models;
    for (const TChannelDescription& d : DescribeChannels(Serie)) {
        const QString model = d.Model.trimmed();
        models << (model.isEmpty() ? ChannelTitle(d.Channel) : model);
    }
    return models.isEmpty() ? QStringLiteral("none") : models.join(QStringLiteral(", "));
}

} // namespace

const QStringList& RegistrationColumns() {
    static const QStringList columns = {QStringLiteral("Start"),    QStringLiteral("End"),
                                        QStringLiteral("Duration"), QStringLiteral("Step"),
                                        QStringLiteral("Channels"), QStringLiteral("Steps")};
    return columns;
}

QString DurationText(double Seconds) {
    // Rounding comes before the choice of unit: 59.6 becomes 60 and reads "1 min 00 s", never "60
    // s". A negative time counts as 0.
    const auto s = static_cast<long long>(std::llround(std::max(Seconds, 0.0)));
    if (s < 60)
        return QStringLiteral("%1 s").arg(s);
    if (s < 3600)
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    // From an hour up the smaller rest is cut, not rounded: 3725 s reads "1 h 02 min".
    if (s < 86400)
        return QStringLiteral("%1 h %2 min")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'));
    // 100000 s is 27 full hours, 27 % 24 = 3, so it reads "1 d 03 h".
    return QStringLiteral("%1 d %2 h").arg(s / 86400).arg(s / 3600 % 24, 2, 10, QLatin1Char('0'));
}

TRegistrationRow DescribeRegistration(const TMeasurementSerie& Serie, bool CutOff) {
    TRegistrationRow row;
    const TDateTime start = Serie.StartDateTime();
    const size_t steps = Serie.StepCount();
    const double interval = Serie.Header().Interval;
    // The step count is one past the last step's index, so this is the moment the last counted
    // step ends.
    const TDateTime end = Serie.StepStart(steps);
    row.Partial = CutOff || Serie.EndsMidStep();
    // When both reasons apply, the cut-off download is the one told.
    if (CutOff)
        row.PartialWhy =
            QStringLiteral("The download ended in this registration: it may have run on.");
    else if (Serie.EndsMidStep())
        row.PartialWhy =
            QStringLiteral("The records end inside a time step; that step is left out.");
    // The suffix goes into the text alone, so a partial registration still sorts by its plain
    // start.
    row.Texts = {RegistrationListText(start) + (row.Partial ? PartialSuffix() : QString()),
                 DateTimeText(end),
                 DurationText(static_cast<double>(steps) * interval),
                 DurationText(interval),
                 channelText(Serie),
                 QString::number(steps)};
    // The channels sort by the low eight bits of SensorMask as a number, which brings rows with
    // the same mask together.
    row.Order = {start,
                 end,
                 static_cast<double>(steps) * interval,
                 interval,
                 static_cast<double>(Serie.Header().SensorMask & 0xFF),
                 static_cast<double>(steps)};
    return row;
}

TRegistrationsTable::TRegistrationsTable(QWidget* parent) : QTableWidget(parent) {
    setColumnCount(static_cast<int>(RegistrationColumns().size()));
    setHorizontalHeaderLabels(RegistrationColumns());
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setAlternatingRowColors(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // This has to follow the call for all sections, which would otherwise overwrite it. Both need
    // the columns to exist already.
    horizontalHeader()->setSectionResizeMode(ChannelsColumn, QHeaderView::Stretch);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(false);
    // A second click on the same heading turns ascending into descending; any other click sorts
    // ascending. Qt's own automatic sorting is not switched on here, as it could move a row while
    // FillRow is still setting its cells.
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        SortBy(column, column == FSortColumn && FSortOrder == Qt::AscendingOrder
                           ? Qt::DescendingOrder
                           : Qt::AscendingOrder);
    });
    setToolTip(QStringLiteral(
        "Ctrl+click or Shift+click (Shift+arrow keys) selects several registrations: "
        "they are plotted on one time axis. Click a heading to sort."));
}

// Row must exist already. Order is indexed directly and so needs an entry for each column, while a
// missing text would just give an empty cell.
void TRegistrationsTable::FillRow(int Row, size_t Registration, const TRegistrationRow& Cells) {
    for (int c = 0; c < columnCount(); ++c) {
        auto* item = new TOrderedItem(Cells.Texts.value(c));
        // The index goes on all cells of the row, not just the first, because the comparison of
        // equal cells reads it from the column being sorted.
        item->setData(RegistrationRole, static_cast<int>(Registration));
        item->setData(OrderRole, Cells.Order[static_cast<size_t>(c)]);
        if (c == StepsColumn || c == DurationColumn || c == StepColumn)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // A narrow table shortens the channels: the tooltip has them all.
        QStringList tip;
        if (c == ChannelsColumn)
            tip << Cells.Texts.value(c);
        if (Cells.Partial)
            tip << Cells.PartialWhy;
        item->setToolTip(tip.join(QLatin1Char('\n')));
        // The table takes ownership of the item and deletes the one it replaces, so pointers to
        // old cells do not survive a refill.
        setItem(Row, c, item);
    }
}

void TRegistrationsTable::SetRegistrations(const std::vector<TMeasurementSerie>& Series,
                                           const std::vector<bool>& CutOff) {
    clearContents();
    setRowCount(static_cast<int>(Series.size()));
    // The new rows stand in the data's order, so the old sort is forgotten and the next click on
    // any heading sorts ascending.
    FSortColumn = -1;
    horizontalHeader()->setSortIndicatorShown(false);
    // CutOff may be shorter than Series: registrations beyond its end count as not cut off.
    for (size_t r = 0; r < Series.size(); ++r)
        FillRow(static_cast<int>(r), r,
                DescribeRegistration(Series[r], r < CutOff.size() && CutOff[r]));
}

// Refills the row where it stands now, without sorting again. An index that is not in the table is
// ignored.
void TRegistrationsTable::MarkPartial(size_t Index, const TMeasurementSerie& Serie) {
    const int row = RowOf(Index);
    if (row < 0)
        return;
    // Replacing the cells would otherwise make the table emit its item and cell change signals.
    // The selection model is an object of its own and is not blocked.
    const QSignalBlocker blocker(this);
    FillRow(row, Index, DescribeRegistration(Serie, true));
}

// Gives -1 for a row outside the table or one without a start cell.
int TRegistrationsTable::RegistrationAt(int Row) const {
    const QTableWidgetItem* cell = Row >= 0 && Row < rowCount() ? item(Row, StartColumn) : nullptr;
    return cell ? cell->data(RegistrationRole).toInt() : -1;
}

int TRegistrationsTable::RowOf(size_t Registration) const {
    for (int row = 0; row < rowCount(); ++row)
        if (RegistrationAt(row) == static_cast<int>(Registration))
            return row;
    return -1;
}

std::vector<size_t> TRegistrationsTable::SelectedRegistrations() const {
    std::vector<size_t> chosen;
    for (int row = 0; row < rowCount(); ++row)
        if (selectionModel()->isRowSelected(row, QModelIndex()) && RegistrationAt(row) >= 0)
            chosen.push_back(static_cast<size_t>(RegistrationAt(row)));
    // The rows were gathered in display order; sorting makes the result independent of the heading
    // clicked. With rows showing 2, 1, 0 and the outer two selected, 2, 0 becomes 0, 2.
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

void TRegistrationsTable::SelectRegistrations(const std::vector<size_t>& Registrations) {
    // One change of the selection, so the plot follows once, not row by row.
    std::vector<int> rowOf(static_cast<size_t>(rowCount()), -1);
    // Turns the table round once, from registration to row, instead of searching all rows through
    // RowOf for each index asked for.
    for (int row = 0; row < rowCount(); ++row)
        if (const int r = RegistrationAt(row); r >= 0 && static_cast<size_t>(r) < rowOf.size())
            rowOf[static_cast<size_t>(r)] = row;
    QItemSelection selection;
    int current = -1;
    // Indices without a row are skipped. If none is left, the empty selection below still clears
    // the old one.
    for (size_t r : Registrations) {
        const int row = r < rowOf.size() ? rowOf[r] : -1;
        if (row < 0)
            continue;
        selection.select(model()->index(row, 0), model()->index(row, columnCount() - 1));
        if (current < 0)
            current = row;
    }
    // NoUpdate moves the current cell, from which the arrow keys go on, without touching the
    // selection. The first registration found, in the order given, becomes current.
    if (current >= 0)
        selectionModel()->setCurrentIndex(model()->index(current, StartColumn),
                                          QItemSelectionModel::NoUpdate);
    selectionModel()->select(selection,
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// The height asked for is that of the header and five rows, however many there are, so a long
// download does not push the rest of the window away.
QSize TRegistrationsTable::sizeHint() const {
    constexpr int Rows = 5;
    const int height = horizontalHeader()->sizeHint().height() +
                       Rows * verticalHeader()->defaultSectionSize() + 2 * frameWidth();
    return {QTableWidget::sizeHint().width(), height};
}

void TRegistrationsTable::SortBy(int Column, Qt::SortOrder Order) {
    if (Column < 0 || Column >= columnCount())
        return;
    // Kept for the next click on a heading, which compares with them to choose the direction.
    FSortColumn = Column;
    FSortOrder = Order;
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(Column, Order);
    // Selection and current row go with their rows.
    sortItems(Column, Order);
}

} // namespace pyralo
