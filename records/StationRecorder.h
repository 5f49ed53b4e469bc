// The one call each flow makes when something worth keeping happened to an
// instrument. It stamps the event (id, station, user, UTC time) and writes it
// to the local records. It never throws and never stops a flow: when the
// records cannot be written, the event goes to a fallback file beside them
// (taken back in on the next successful write) and the user is told once.
#pragma once

#include "RecordEvent.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace pyralo {

struct TRecordedInstrument {
    QString Serial;
    QString DeviceName;
    QString Clock; // yyyy-MM-ddTHH:mm:ss as read from it; empty when not read
};

class TLocalRecords;

// Used from one thread: the file stays open between events on it.
class TStationRecorder {
public:
    // tellUser: shown once per recorder when recording fails (a status line, a
    // warning on standard error); the flow itself goes on.
    explicit TStationRecorder(QString path, std::function<void(const QString&)> tellUser = {});
    ~TStationRecorder();
    TStationRecorder(const TStationRecorder&) = delete;
    TStationRecorder& operator=(const TStationRecorder&) = delete;

    void Record(TEventKind kind, const TRecordedInstrument& instrument, const QJsonObject& payload);

    const QString& Path() const { return FPath; }
    // The fallback file: the records' path + ".fallback.jsonl", one event per line.
    QString FallbackPath() const;

    // The account's login name and the host name stamped on every event.
    static QString UserName();
    static QString StationName();

private:
    void Tell(const QString& message);
    TLocalRecords& Records();

    QString FPath;
    std::function<void(const QString&)> FTellUser;
    bool FTold = false;
    // Kept open: closing the file after each event would checkpoint its journal
    // with several disk syncs each time. Which file it is (device, inode), so
    // that a file removed or put back in its place is followed.
    std::unique_ptr<TLocalRecords> FRecords;
    quint64 FDevice = 0, FInode = 0;
};

// The program's own recorder, on StationRecordsPath(). The window and
// pyralo2-cli say at their start how a failure reaches the user; every flow then
// records its events with RecordStationEvent, one call per event (on the
// thread the flows run on).
void SetRecordsNotice(std::function<void(const QString&)> tellUser);
// The file RecordStationEvent writes and the window's pusher reads:
// DefaultRecordsPath() unless another was set (a test's own file); an empty
// path sets the default again.
QString StationRecordsPath();
void SetStationRecordsPath(const QString& path);
void RecordStationEvent(TEventKind kind, const TRecordedInstrument& instrument,
                        const QJsonObject& payload);
// The window's pusher, kicked after each event (none: events wait for `records push`).
class TBackgroundPusher;
void SetRecordsPusher(TBackgroundPusher* pusher);

} // namespace pyralo
