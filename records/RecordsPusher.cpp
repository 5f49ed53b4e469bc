#include "RecordsPusher.h"
#include "LabDatabase.h"
#include "LocalRecords.h"

namespace pyralo {

qint64 PushPendingEvents(TLocalRecords& local, TLabDatabase& lab, int batchSize) {
    qint64 sent = 0;
    for (;;) {
        // As stored (each row checked): sent without decoding and encoding again.
        const std::vector<TEventRow> batch = local.PendingRows(batchSize);
        if (batch.empty())
            return sent;
        lab.Insert(batch);
        QStringList ids;
        for (const TEventRow& row : batch)
            ids << row.Id;
        local.MarkPushed(ids, QDateTime::currentDateTimeUtc());
        sent += static_cast<qint64>(batch.size());
    }
}

qint64 PushPendingEvents(const QString& localPath, const QString& labDatabase) {
    TLocalRecords local(localPath);
    TLabDatabase lab(labDatabase);
    return PushPendingEvents(local, lab);
}

} // namespace pyralo
