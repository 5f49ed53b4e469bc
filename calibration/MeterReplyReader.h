// Finds the meter's reply to a query in the bytes of its text port: skips what
// comes before the query's echo (a greeting, echoes of earlier commands, a reply
// that came too late), then blank lines and repeated echoes, and converts the
// first other line. Memory stays bounded whatever the meter sends: a line longer
// than MaxMeterLineLength ends the query as refused. Pure: no socket, no timer.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace pyralo {

// No meter's line is this long; longer input is garbage.
inline constexpr qsizetype MaxMeterLineLength = 4096;

class TMeterReplyReader {
public:
    struct TResult {
        enum TKind { Waiting, Answered, Refused } Kind = Waiting;
        double Value = 0.0; // the reply times 1000, when answered
        QString Message;    // why, when refused
    };

    // A command sent to the meter; its echo is never taken for a reply. The last
    // few are remembered.
    void Sent(const QString& command);
    // Starts waiting for the reply to query (already passed to Sent); drops
    // whatever was buffered.
    void Begin(const QString& query);
    // Ends the wait (a time-out, a lost connection) and drops the buffer.
    void Cancel();
    bool Waiting() const { return FWaiting; }

    // Feeds received bytes; Answered or Refused ends the wait, and bytes after
    // the reply line are dropped. Bytes fed while not waiting are dropped.
    TResult Feed(QByteArrayView bytes);

private:
    bool IsEcho(QByteArrayView line) const;

    QList<QByteArray> FSent;
    QByteArray FQuery;
    QByteArray FPartial;
    bool FWaiting = false;
    bool FEchoSeen = false;
};

} // namespace pyralo
