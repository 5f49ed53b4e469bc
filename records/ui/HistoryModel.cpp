#include "HistoryModel.h"

#include "EventSummary.h"

#include <algorithm>

namespace pyralo {

namespace {

int kindIndex(TEventKind kind) {
    return static_cast<int>(kind);
}

} // namespace

QString LocalTimeText(const QDateTime& utc) {
    // toString with a format is the C locale's: the same digits under every locale.
    return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss t"));
}

QString InstrumentClockShown(const QString& clock) {
    QString shown = clock;
    return shown.replace(QLatin1Char('T'), QLatin1Char(' '));
}

THistoryModel::THistoryModel(QObject* parent) : QAbstractTableModel(parent) {
    FShown.fill(true);
}

void THistoryModel::SetEvents(std::vector<TRecordEvent> events) {
    beginResetModel();
    FEvents = std::move(events);
    FSummaries.assign(FEvents.size(), QString());
    FSummarised.assign(FEvents.size(), false);
    Order();
    endResetModel();
}

void THistoryModel::SetKindShown(TEventKind kind, bool shown) {
    if (FShown[kindIndex(kind)] == shown)
        return;
    FShown[kindIndex(kind)] = shown;
    Arrange();
}

bool THistoryModel::KindShown(TEventKind kind) const {
    return FShown[kindIndex(kind)];
}

const TRecordEvent* THistoryModel::EventAt(int row) const {
    if (row < 0 || row >= static_cast<int>(FRows.size()))
        return nullptr;
    return &FEvents[FRows[row]];
}

int THistoryModel::RowOf(const QString& id) const {
    for (int row = 0; row < static_cast<int>(FRows.size()); ++row)
        if (FEvents[FRows[row]].Id == id)
            return row;
    return -1;
}

int THistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int THistoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ctColumnCount;
}

const QString& THistoryModel::Summary(int event) const {
    if (!FSummarised[event]) {
        FSummaries[event] = EventSummary(FEvents[event]);
        FSummarised[event] = true;
    }
    return FSummaries[event];
}

QVariant THistoryModel::data(const QModelIndex& index, int role) const {
    const TRecordEvent* e = index.isValid() ? EventAt(index.row()) : nullptr;
    if (!e)
        return {};
    if (role == IdRole)
        return e->Id;
    if (role == Qt::ToolTipRole) {
        if (index.column() == ctTime)
            return UtcText(e->PcTime);
        if (index.column() == ctSummary)
            return Summary(FRows[index.row()]);
        return {};
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case ctTime:
        return LocalTimeText(e->PcTime);
    case ctInstrumentClock:
        return InstrumentClockShown(e->InstrumentClock);
    case ctKind:
        return EventKindName(e->Kind);
    case ctSerial:
        return e->Serial;
    case ctUser:
        return e->User;
    case ctStation:
        return e->Station;
    case ctSummary:
        return Summary(FRows[index.row()]);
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

bool THistoryModel::Less(int column, int a, int b) const {
    const TRecordEvent& x = FEvents[a];
    const TRecordEvent& y = FEvents[b];
    // Text in a fixed order, the same under every locale.
    const auto text = [](const QString& s, const QString& t) {
        return s.compare(t, Qt::CaseInsensitive) < 0;
    };
    switch (column) {
    case ctTime:
        return x.PcTime < y.PcTime;
    case ctInstrumentClock:
        // ISO text sorts as time; an empty clock (not read) first.
        return x.InstrumentClock < y.InstrumentClock;
    case ctKind:
        return EventKindName(x.Kind) < EventKindName(y.Kind);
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
    for (int i = 0; i < static_cast<int>(FEvents.size()); ++i)
        if (FShown[kindIndex(FEvents[i].Kind)])
            FRows.push_back(i);
    // From the records' order every time, so events with equal keys keep it.
    std::stable_sort(FRows.begin(), FRows.end(), [this](int a, int b) {
        return FSortOrder == Qt::AscendingOrder ? Less(FSortColumn, a, b) : Less(FSortColumn, b, a);
    });
}

void THistoryModel::Arrange() {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Which event each remembered row showed, to find it again afterwards.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> events;
    events.reserve(before.size());
    for (const QModelIndex& i : before)
        events.push_back(i.row() < static_cast<int>(FRows.size()) ? FRows[i.row()] : -1);

    Order();

    std::vector<int> rowOfEvent(FEvents.size(), -1);
    for (int row = 0; row < static_cast<int>(FRows.size()); ++row)
        rowOfEvent[FRows[row]] = row;
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype k = 0; k < before.size(); ++k) {
        const int row = events[k] < 0 ? -1 : rowOfEvent[events[k]];
        after.append(row < 0 ? QModelIndex() : index(row, before[k].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace pyralo
