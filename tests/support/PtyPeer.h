// A scripted instrument on the master side of a pseudo-terminal: the link under
// test opens the slave with the real QSerialPort. Every request block is recorded
// and answered by the Responder (or not at all, when it returns nothing).
#pragma once

#include "FrameCodec.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace pyralo::test {

using Bytes = std::vector<uint8_t>;

class TPtyPeer : public QObject {
    Q_OBJECT
public:
    TPtyPeer();
    ~TPtyPeer() override;

    QString devicePath() const { return FPath; }

    std::function<std::optional<Bytes>(const Bytes& request)> Responder;
    std::vector<Bytes> Requests;

    void sendBlock(const Bytes& block);
    void sendRaw(const Bytes& bytes);
    // Closes the master: the client sees its cable pulled.
    void hangUp();

private:
    void onReadable();

    int FMaster = -1;
    int FSlaveKeepAlive = -1;
    QString FPath;
    QSocketNotifier* FNotifier = nullptr;
    TFrameReceiver FReceiver;
};

// Bytes of a frame around block (for sendRaw).
Bytes Frame(const Bytes& block);

} // namespace pyralo::test
