#include "BackgroundPusher.h"
#include "RecordEvent.h"
#include "RecordsPusher.h"

#include <QTimer>

namespace pyralo {

// Lives on the pusher's thread: the database connections it opens stay there.
class TPushWorker : public QObject {
    Q_OBJECT
public:
    TPushWorker(QString localPath, QString labDatabase, int intervalMs)
        : FLocalPath(std::move(localPath)), FLabDatabase(std::move(labDatabase)) {
        FTimer.setInterval(intervalMs);
        connect(&FTimer, &QTimer::timeout, this, &TPushWorker::Push);
    }
    void Start() { FTimer.start(); }
    void Push() {
        qint64 sent = 0;
        QString problem;
        try {
            sent = PushPendingEvents(FLocalPath, FLabDatabase);
        } catch (const std::exception& e) {
            problem = QString::fromStdString(e.what());
        }
        emit pushed(sent, problem);
    }

signals:
    void pushed(qint64 sent, const QString& problem);

private:
    QString FLocalPath;
    QString FLabDatabase;
    QTimer FTimer{this};
};

TBackgroundPusher::TBackgroundPusher(QString localPath, QString labDatabase, QObject* parent,
                                     int intervalMs)
    : QObject(parent) {
    if (labDatabase.isEmpty())
        return;
    FWorker = new TPushWorker(std::move(localPath), std::move(labDatabase), intervalMs);
    FWorker->moveToThread(&FThread);
    connect(&FThread, &QThread::finished, FWorker, &QObject::deleteLater);
    connect(&FThread, &QThread::started, FWorker, &TPushWorker::Start);
    // Queued: a kick during a push waits for it; by then the first may have
    // taken its event along, and the second finds nothing to do.
    connect(this, &TBackgroundPusher::kicked, FWorker, &TPushWorker::Push, Qt::QueuedConnection);
    connect(FWorker, &TPushWorker::pushed, this, &TBackgroundPusher::pushed);
    FThread.start(QThread::LowPriority);
    Kick();
}

TBackgroundPusher::~TBackgroundPusher() {
    FThread.quit();
    FThread.wait();
}

void TBackgroundPusher::Kick() {
    if (FWorker)
        emit kicked();
}

} // namespace pyralo

#include "BackgroundPusher.moc"
