// Copies the events the lab database does not have yet from the local records,
// oldest first. Safe to run from several programs at once and to cut off
// anywhere: the server keeps one row per id, and an event counts as pushed here
// only after the server committed it.
#pragma once

#include <QObject>
#include <QString>

namespace pyralo {

class TLocalRecords;
class TLabDatabase;

// How much one transaction on the server takes at most: each is one COPY, fed
// while the next rows are read and checked; its events are noted as pushed
// once it is committed. A transaction ends before a row that would take it past
// CsvBytes (it holds one row at least).
struct TPushLimits {
    qint64 Rows = 50000;
    qint64 CsvBytes = qint64(64) << 20;
};

// Events sent again after COPY refused them for an id the server holds
// already go in statements of this many, each its own transaction.
inline constexpr int PushBatchSize = 2000;

// The number of events sent. Throws ERecordsError when either side fails or a
// row does not check (after the rows before it are pushed); what was committed
// before stays pushed.
qint64 PushPendingEvents(TLocalRecords& local, TLabDatabase& lab, const TPushLimits& limits = {});

// The same from the paths: opens both, pushes, closes. For the window's
// background thread and `records push`.
qint64 PushPendingEvents(const QString& localPath, const QString& labDatabase);

} // namespace pyralo
