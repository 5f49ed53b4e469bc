// Pushes the local records to the lab database from a thread of its own, so a
// slow or absent server never holds up the window: after every recorded event
// and every few minutes (a station that was offline catches up by itself).
#pragma once

#include <QObject>
#include <QString>
#include <QThread>

namespace pyralo {

class TPushWorker;

class TBackgroundPusher : public QObject {
    Q_OBJECT
public:
    // labDatabase: the administrator's [Records] Database; empty: never pushes.
    TBackgroundPusher(QString localPath, QString labDatabase, QObject* parent = nullptr,
                      int intervalMs = 5 * 60 * 1000);
    ~TBackgroundPusher() override;

    // Asks for a push soon; one asked for while another runs follows it.
    void Kick();

signals:
    // After each attempt: events sent, and why it failed (empty when it did not).
    void pushed(qint64 sent, const QString& problem);
    void kicked();

private:
    QThread FThread;
    TPushWorker* FWorker = nullptr;
};

} // namespace pyralo
