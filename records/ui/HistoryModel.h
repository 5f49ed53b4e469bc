// The timeline of the history window: the rows of the records, read once,
// shown newest first, filtered by kind and sorted by any column without
// reading them again. No widget per row: the view asks only for the rows it
// paints, and a row is decoded (its payload parsed, its summary made) when it
// is first shown; a row that does not decode spoils only itself.
#pragma once

#include "RecordEvent.h"

#include <QAbstractTableModel>

#include <array>
#include <optional>
#include <vector>

namespace pyralo {

// The PC's time of an event in the user's own zone, with that zone's name:
// "2024-03-05 14:02:11 CET". Digits and order are the same in every locale.
QString LocalTimeText(const QDateTime& utc);
// The instrument's own clock as read ("2024-03-05T14:02:11"), shown as
// "2024-03-05 14:02:11"; empty when it was not read.
QString InstrumentClockShown(const QString& clock);

class THistoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn {
        ctTime,
        ctInstrumentClock,
        ctKind,
        ctSerial,
        ctUser,
        ctStation,
        ctSummary,
        ctColumnCount
    };
    // The event's id, for a view that keeps its place across a change.
    static constexpr int IdRole = Qt::UserRole;

    explicit THistoryModel(QObject* parent = nullptr);

    // Replaces the rows (as the records give them, newest first); the kinds
    // shown and the sort order stay as they were.
    void SetRows(std::vector<TEventRow> rows);
    void SetKindShown(TEventKind kind, bool shown);
    bool KindShown(TEventKind kind) const;

    // Every row held; rowCount() is those the filter lets through.
    int EventCount() const { return static_cast<int>(FEntries.size()); }
    // The event on a row as shown; nullptr when there is no such row or it
    // does not decode (DecodeProblem says why).
    const TRecordEvent* EventAt(int row) const;
    // The row as stored, or nullptr.
    const TEventRow* RowAt(int row) const;
    QString DecodeProblem(int row) const;
    // The row showing the event with this id, or -1.
    int RowOf(const QString& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    struct TEntry {
        TEventRow Row;
        int Kind = -1; // index of the kind; -1 when the name is unknown
        // Filled when first needed.
        mutable bool Decoded = false;
        mutable std::optional<TRecordEvent> Event;
        mutable QString Problem;
        mutable std::optional<QString> Summary;
    };

    const TEntry& Decoded(int entry) const;
    const QString& Summary(int entry) const;
    // Works out the rows shown from the filter and the sort order; views keep
    // the rows they had selected where those are still shown.
    void Arrange();
    // The rows the filter lets through, in the sort order.
    void Order();
    bool Less(int column, int a, int b) const;

    std::vector<TEntry> FEntries;
    // Indices into FEntries, in the order shown.
    std::vector<int> FRows;
    std::array<bool, 7> FShown;
    int FSortColumn = ctTime;
    Qt::SortOrder FSortOrder = Qt::DescendingOrder;
};

} // namespace pyralo
