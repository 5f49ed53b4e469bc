/*
 * Holds the stored event rows and presents them as a filtered, sorted table. FEntries keeps the
 * rows in the order they were given, while FRows lists the indices of those shown, so filtering
 * and sorting rebuild only FRows. Public methods take a row as shown and go through FRows;
 * Decoded, Summary and Less take an index into FEntries. Decoding is put off until a cell, a sort
 * or a caller needs it, and its result stays with the entry until SetRows replaces everything.
 */
#include "HistoryModel.h"

#include "EventSummary.h"

#include <algorithm>

namespace pyralo {

QString LocalTimeText(const QDateTime& utc) {
    // toString with a format is the C locale's: the same digits under every locale.
    return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss t"));
}

// Works on a copy because replace changes the string in place; an empty clock stays empty.
QString InstrumentClockShown(const QString& clock) {
    QString shown = clock;
    return shown.replace(QLatin1Char('T'), QLatin1Char(' '));
}

THistoryModel::THistoryModel(QObject* parent) : QAbstractTableModel(parent) {
    FShown.fill(true);
}

void THistoryModel::SetRows(std::vector<TEventRow> rows) {
    beginResetModel();
    FEntries.clear();
    FEntries.reserve(rows.size());
    const QList<TEventKind>& kinds = AllEventKinds();
    for (TEventRow& row : rows) {
        TEntry entry;
        if (const std::optional<TEventKind> kind = EventKindFromName(row.Kind))
            entry.Kind = static_cast<int>(kinds.indexOf(*kind));
        // The kind has to be looked up before this move, which empties the row it is read from.
        entry.Row = std::move(row);
        FEntries.push_back(std::move(entry));
    }
    // Order is enough here: the reset makes views drop their indexes, so there are none to carry
    // over as Arrange does.
    Order();
    endResetModel();
}

void THistoryModel::SetKindShown(TEventKind kind, bool shown) {
    // The position in AllEventKinds() is also the index into FShown and the value of TEntry::Kind,
    // so the kind must be in that list.
    const auto k = static_cast<size_t>(AllEventKinds().indexOf(kind));
    if (FShown[k] == shown)
        return;
    FShown[k] = shown;
    Arrange();
}

bool THistoryModel::KindShown(TEventKind kind) const {
    return FShown[static_cast<size_t>(AllEventKinds().indexOf(kind))];
}

const THistoryModel::TEntry& THistoryModel::Decoded(int entry) const {
    const TEntry& e = FEntries[entry];
    if (!e.Decoded) {
        // Set before the attempt, so a row that fails is not parsed again at each repaint; Problem
        // keeps the reason and Event stays empty.
        e.Decoded = true;
        try {
            e.Event = DecodeEventRow(e.Row);
        } catch (const ERecordsError& error) {
            e.Problem = error.Message();
        }
    }
    return e;
}

const QString& THistoryModel::Summary(int entry) const {
    const TEntry& e = Decoded(entry);
    if (!e.Summary)
        e.Summary = e.Event ? EventSummary(*e.Event)
                            : QStringLiteral("(this record does not read: %1)").arg(e.Problem);
    return *e.Summary;
}

// The pointer leads into FEntries, so it survives sorting and filtering but not the next SetRows.
const TRecordEvent* THistoryModel::EventAt(int row) const {
    if (row < 0 || row >= static_cast<int>(FRows.size()))
        return nullptr;
    const TEntry& e = Decoded(FRows[row]);
    return e.Event ? &*e.Event : nullptr;
}

const TEventRow* THistoryModel::RowAt(int row) const {
    if (row < 0 || row >= static_cast<int>(FRows.size()))
        return nullptr;
    return &FEntries[FRows[row]].Row;
}

QString THistoryModel::DecodeProblem(int row) const {
    if (row < 0 || row >= static_cast<int>(FRows.size()))
        return {};
    return Decoded(FRows[row]).Problem;
}

// Searches only the rows shown: an event hidden by the filter gives -1, just like an unknown id.
int THistoryModel::RowOf(const QString& id) const {
    for (int row = 0; row < static_cast<int>(FRows.size()); ++row)
        if (FEntries[FRows[row]].Row.Id == id)
            return row;
    return -1;
}

int THistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int THistoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ctColumnCount;
}

QVariant THistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(FRows.size()))
        return {};
    const int entry = FRows[index.row()];
    const TEventRow& r = FEntries[entry].Row;
    if (role == IdRole)
        return r.Id;
    if (role == Qt::ToolTipRole) {
        if (index.column() == ctTime)
            return r.PcTime;
        if (index.column() == ctSummary)
            return Summary(entry);
        return {};
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case ctTime: {
        // A row that does not decode still shows its time, as the stored text.
        const TEntry& e = Decoded(entry);
        return e.Event ? LocalTimeText(e.Event->PcTime) : r.PcTime;
    }
    case ctInstrumentClock:
        return InstrumentClockShown(r.InstrumentClock);
    case ctKind:
        return r.Kind;
    case ctSerial:
        return r.Serial;
    case ctUser:
        return r.User;
    case ctStation:
        return r.Station;
    case ctSummary:
        return Summary(entry);
    }
    return {};
}

QVariant THistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::InitialSortOrderRole)
        // Newest first on the first click on Time; text columns from A.
        return section == ctTime ? Qt::DescendingOrder : Qt::AscendingOrder;
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const titles[ctColumnCount] = {
        "Time", "Instrument clock", "Kind", "Serial number", "User", "Station", "Summary"};
    return section >= 0 && section < ctColumnCount ? QString::fromLatin1(titles[section])
                                                   : QVariant();
}

// Takes indices into FEntries, not rows as shown. Sorting by summary decodes every row the filter
// lets through; the other columns compare the stored text and decode nothing.
bool THistoryModel::Less(int column, int a, int b) const {
    const TEventRow& x = FEntries[a].Row;
    const TEventRow& y = FEntries[b].Row;
    // Text in a fixed order, the same under every locale.
    const auto text = [](const QString& s, const QString& t) {
        return s.compare(t, Qt::CaseInsensitive) < 0;
    };
    switch (column) {
    case ctTime:
        // The stored UTC form sorts as time: fixed width, largest unit first.
        return x.PcTime < y.PcTime;
    case ctInstrumentClock:
        // The same for the clock; one not read first.
        return x.InstrumentClock < y.InstrumentClock;
    case ctKind:
        return x.Kind < y.Kind;
    case ctSerial:
        return text(x.Serial, y.Serial);
    case ctUser:
        return text(x.User, y.User);
    case ctStation:
        return text(x.Station, y.Station);
    case ctSummary:
        return text(Summary(a), Summary(b));
    }
    return false;
}

void THistoryModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= ctColumnCount)
        return;
    FSortColumn = column;
    FSortOrder = order;
    Arrange();
}

void THistoryModel::Order() {
    FRows.clear();
    for (int i = 0; i < static_cast<int>(FEntries.size()); ++i)
        // A kind this program does not know is never hidden by a kind's box.
        if (FEntries[i].Kind < 0 || FShown[static_cast<size_t>(FEntries[i].Kind)])
            FRows.push_back(i);
    // From the records' order every time, so rows with equal keys keep it.
    std::stable_sort(FRows.begin(), FRows.end(), [this](int a, int b) {
        // Descending swaps the arguments instead of negating the result. Negation would call equal
        // keys less than each other, which stable_sort does not allow, and would lose their order.
        return FSortOrder == Qt::AscendingOrder ? Less(FSortColumn, a, b) : Less(FSortColumn, b, a);
    });
}

// Reorders without a reset, so selections survive. The remembered indexes must be turned into
// entries while FRows is still the old one, and be mapped to new rows after Order has run.
void THistoryModel::Arrange() {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Which row each remembered index showed, to find it again afterwards.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> entries;
    entries.reserve(before.size());
    for (const QModelIndex& i : before)
        entries.push_back(i.row() < static_cast<int>(FRows.size()) ? FRows[i.row()] : -1);

    Order();

    // The inverse of FRows: with three entries and FRows {2, 0} it becomes {1, -1, 0}, where -1
    // marks the hidden entry 1.
    std::vector<int> rowOfEntry(FEntries.size(), -1);
    for (int row = 0; row < static_cast<int>(FRows.size()); ++row)
        rowOfEntry[FRows[row]] = row;
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype k = 0; k < before.size(); ++k) {
        const int row = entries[k] < 0 ? -1 : rowOfEntry[entries[k]];
        after.append(row < 0 ? QModelIndex() : index(row, before[k].column()));
    }
    // An event now hidden got an invalid index, so views drop it rather than select whichever row
    // took its place.
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace pyralo
