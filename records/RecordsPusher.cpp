#include "RecordsPusher.h"
#include "LabDatabase.h"
#include "LocalRecords.h"

#include <optional>

namespace pyralo {

namespace {

// The pending events of rowids (after, upTo] through the statement that keeps
// one row per id, PushBatchSize at a time, each noted once committed. A row
// that does not check ends it, after the rows before it.
qint64 pushKeepingOnePerId(TLocalRecords& local, TLabDatabase& lab, qint64 after, qint64 upTo) {
    qint64 sent = 0;
    for (;;) {
        std::vector<TEventRow> rows;
        TPushedIds ids;
        std::optional<ERecordsError> damaged;
        bool more = false;
        {
            const std::unique_ptr<TPendingRowReader> pending = local.PendingText(after, upTo);
            while (!(more = rows.size() >= std::size_t(PushBatchSize)) && pending->Next()) {
                try {
                    CheckEventRowText(pending->Row());
                } catch (const ERecordsError& e) {
                    damaged = e;
                    break;
                }
                rows.push_back(EventRowFromText(pending->Row()));
                ids.Add(pending->Row().Id);
                after = pending->RowId();
            }
        }
        lab.InsertKeepingOnePerId(rows);
        if (!rows.empty())
            local.MarkPushed(ids, QDateTime::currentDateTimeUtc());
        sent += static_cast<qint64>(rows.size());
        if (damaged)
            throw *damaged;
        if (!more)
            return sent;
    }
}

} // namespace

qint64 PushPendingEvents(TLocalRecords& local, TLabDatabase& lab, const TPushLimits& limits) {
    qint64 sent = 0;
    // Every pending event up to this rowid is on the server.
    qint64 after = 0;
    for (;;) {
        const std::unique_ptr<TLabDatabase::TEventCopy> copy = lab.StartCopy();
        if (!copy)
            return sent +
                   pushKeepingOnePerId(local, lab, after, std::numeric_limits<qint64>::max());
        // Each row is checked and handed to the COPY as it is read; libpq sends
        // as its buffer fills, so the server stores rows while the next are read.
        TPushedIds ids;
        qint64 readUpTo = after;
        bool more = false; // ended by a limit or by the server, not by the last row
        std::optional<ERecordsError> damaged;
        {
            const std::unique_ptr<TPendingRowReader> pending = local.PendingText(after);
            while (!(more = ids.Count() >= limits.Rows || copy->Bytes() >= limits.CsvBytes) &&
                   pending->Next()) {
                const TEventRowText& row = pending->Row();
                try {
                    CheckEventRowText(row);
                } catch (const ERecordsError& e) {
                    damaged = e;
                    break;
                }
                readUpTo = pending->RowId();
                // In the COPY even when the server has just refused it (then it
                // is rolled back and these rows go again below).
                const bool goOn = copy->Add(row);
                ids.Add(row.Id);
                if (!goOn) {
                    more = true;
                    break;
                }
            }
        }
        if (copy->Commit() == TLabDatabase::TEventCopy::TEnd::Committed) {
            // Only now do they count as pushed.
            if (ids.Count() > 0)
                local.MarkPushed(ids, QDateTime::currentDateTimeUtc());
            sent += ids.Count();
        } else {
            // An id was on the server already (a push cut off after its commit,
            // another push at the same time).
            sent += pushKeepingOnePerId(local, lab, after, readUpTo);
        }
        if (damaged)
            throw *damaged;
        if (!more)
            return sent;
        after = readUpTo;
    }
}

qint64 PushPendingEvents(const QString& localPath, const QString& labDatabase) {
    TLocalRecords local(localPath);
    TLabDatabase lab(labDatabase);
    return PushPendingEvents(local, lab);
}

} // namespace pyralo
