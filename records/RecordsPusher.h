// Copies the events the lab database does not have yet from the local records,
// oldest first, in batches. Safe to run from several programs at once and to
// cut off anywhere: the server keeps one row per id, and an event counts as
// pushed here only after the server committed it.
#pragma once

#include <QObject>
#include <QString>

namespace pyralo {

class TLocalRecords;
class TLabDatabase;

inline constexpr int PushBatchSize = 2000;

// The number of events sent. Throws ERecordsError when either side fails; what
// was committed before stays pushed.
qint64 PushPendingEvents(TLocalRecords& local, TLabDatabase& lab, int batchSize = PushBatchSize);

// The same from the paths: opens both, pushes, closes. For the window's
// background thread and `records push`.
qint64 PushPendingEvents(const QString& localPath, const QString& labDatabase);

} // namespace pyralo
