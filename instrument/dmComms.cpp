#include "dmComms.h"

#include "SerialLatency.h"
#include "TrafficLog.h"

#include <QFileInfo>
#include <QSerialPort>

#include <algorithm>
#include <cstring>

namespace pyralo {

namespace {

// Releases the lock and raises end-busy on every way out of a transaction.
class TBusyScope {
public:
    explicit TBusyScope(TCommsData& link) : FLink(link), FGuard(link.Lock()) { FLink.DoBeginBusy(); }
    ~TBusyScope() { FLink.DoEndBusy(); }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

private:
    TCommsData& FLink;
    std::lock_guard<std::recursive_mutex> FGuard;
};

} // namespace

TCommsData::TCommsData(QObject* parent) : QObject(parent), DelayTimer(this) {
    FSerial = new QSerialPort(this);
    connect(FSerial, &QSerialPort::readyRead, this, &TCommsData::onReadyRead);
    connect(FSerial, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError e) { onPortError(static_cast<int>(e)); });
    FReceiver.OnBlock = [this](const TBlockBuffer& B, int Count) { BlockReceived(B, Count); };
}

TCommsData::~TCommsData() {
    // Destroyed without events: the receivers may already be gone.
    OnStatusChange = nullptr;
    closePort();
}

int TCommsData::portHandle() const {
    return FSerial->isOpen() ? static_cast<int>(FSerial->handle()) : -1;
}

bool TCommsData::HasValidComport() const {
    return !FPortName.isEmpty() && QFileInfo::exists(FPortName);
}

void TCommsData::Connect() {
    if (ConnectionState != csDisconnected)
        return;
    if (HasValidComport()) {
        // QSerialPort reads a name without a leading "/" or "./" as one under /dev.
        FSerial->setPortName(QFileInfo(FPortName).absoluteFilePath());
        FSerial->setBaudRate(BAUDRATE);
        FSerial->setDataBits(QSerialPort::Data8);
        FSerial->setParity(QSerialPort::NoParity);
        FSerial->setStopBits(QSerialPort::OneStop);
        FSerial->setFlowControl(QSerialPort::NoFlowControl);
        if (!FSerial->open(QIODevice::ReadWrite)) {
            const QString reason = FSerial->errorString();
            FSerial->clearError();
            throw EConnectionException(QStringLiteral("Unable to open %1: %2").arg(FPortName, reason));
        }
        FSerial->setDataTerminalReady(true);
        FSerial->setRequestToSend(true);
        RequestLowLatency(portHandle(), FPortName);
    }
    ConnectionState = FSerial->isOpen() ? csConnected : csDisconnected;
    if (ConnectionState == csConnected)
        ResetProtocol();
    if (OnStatusChange)
        OnStatusChange(this);
}

void TCommsData::closePort() {
    if (FSerial->isOpen())
        FSerial->close();
    FSerial->clearError();
}

void TCommsData::Disconnect() {
    closePort();
    ConnectionState = csDisconnected;
    if (OnStatusChange)
        OnStatusChange(this);
}

void TCommsData::SetConnected(bool Value) {
    if (Value)
        Connect();
    else
        Disconnect();
}

void TCommsData::onPortError(int error) {
    // A pulled USB cable reads as a resource error; a pseudo-terminal whose other
    // end closed reads as end-of-file, which Qt reports as a read error on every
    // notification. Either way the port is dead.
    const bool lost = error == QSerialPort::ResourceError || error == QSerialPort::ReadError;
    if (!lost || ConnectionState != csConnected)
        return;
    // Close it at once, and let a waiting transaction fail now rather than at its
    // time-out.
    qCWarning(lcLink) << "serial port lost:" << FSerial->errorString();
    DelayTimer.AbortDelay();
    Disconnect();
}

void TCommsData::SendBlock(const TBlockBuffer& Data, size_t Size) {
    SendBytes(std::span(Data.data(), Size));
}

void TCommsData::SendBytes(std::span<const uint8_t> Block) {
    if (!FSerial->isOpen())
        throw EConnectionException(QStringLiteral("Port not open."));
    try {
        OutputCount = static_cast<uint32_t>(EncodeFrame(Block, OutputData));
    } catch (const EFrameError& e) {
        throw EConnectionException(QString::fromLatin1(e.what()));
    }
    LogBlock(Block, TTrafficDirection::Sent);
    const qint64 written =
        FSerial->write(reinterpret_cast<const char*>(OutputData.data()), OutputCount);
    if (written != static_cast<qint64>(OutputCount))
        throw EConnectionException(QStringLiteral("Port not open."));
    FBytesSent += OutputCount;
    // Push the frame out now instead of on the next event-loop pass.
    FSerial->flush();
}

void TCommsData::onReadyRead() {
    char chunk[4096];
    for (;;) {
        const qint64 n = FSerial->read(chunk, sizeof chunk);
        if (n <= 0)
            return;
        FBytesReceived += static_cast<uint64_t>(n);
        try {
            for (qint64 i = 0; i < n; ++i)
                HandleByte(static_cast<uint8_t>(chunk[i]));
        } catch (const std::exception& e) {
            // A failing block handler costs the rest of this chunk, never the link.
            qCWarning(lcLink) << "received block handler failed:" << e.what();
            ResetProtocol();
        }
    }
}

bool TCommsData::TransceiveBlock(const TBlockBuffer& Data, size_t Size,
                                 uint8_t ExpectedResponsecode, int32_t TimeOutValue) {
    if (!FLateCodes.empty())
        FenceLine();
    FExpectedBlockReceived = false;
    FExpectedBlockID = ExpectedResponsecode;
    SendBlock(Data, Size);
    // One wait of the whole time-out; BlockReceived ends it early when the reply is in.
    if (TimeOutValue > 0 && !FExpectedBlockReceived)
        DelayTimer.Delay(static_cast<uint32_t>(TimeOutValue));
    if (!FExpectedBlockReceived)
        NoteLateReply(ExpectedResponsecode);
    return FExpectedBlockReceived;
}

void TCommsData::NoteLateReply(uint8_t Code) {
    // Kept in the order last asked for, so the oldest comes first.
    std::erase(FLateCodes, Code);
    FLateCodes.push_back(Code);
}

const TCommandSpec& TCommsData::ChooseFence() {
    for (const TCommandSpec& fence : FenceCommands)
        if (std::find(FLateCodes.begin(), FLateCodes.end(), fence.Code) == FLateCodes.end())
            return fence;
    // Every fence went unanswered. The one asked longest ago, several fence
    // time-outs back, is sent again: only its own reply coming later still than
    // that could end this fence early.
    for (const uint8_t code : FLateCodes)
        for (const TCommandSpec& fence : FenceCommands)
            if (fence.Code == code) {
                std::erase(FLateCodes, code);
                return fence;
            }
    return FenceCommands[0]; // not reached: every fence code is in the list
}

void TCommsData::FenceLine() {
    const TCommandSpec& fence = ChooseFence();
    // While fencing, BlockReceived takes only the fence's reply; late replies are
    // discarded.
    struct TFenceScope {
        bool& Flag;
        bool Before;
        explicit TFenceScope(bool& flag) : Flag(flag), Before(flag) { Flag = true; }
        ~TFenceScope() { Flag = Before; }
    } fencing(FFencing);
    FFenceCode = fence.Code;
    FFenceReplied = false;
    SendBytes(std::span(&fence.Code, 1));
    DelayTimer.Delay(static_cast<uint32_t>(FENCE_TIMEOUT_MS));
    if (!FFenceReplied) {
        NoteLateReply(fence.Code);
        throw EConnectionException(QString::fromLatin1(FenceFailedMessage));
    }
    // The instrument answers in order: whatever it still owed came before this.
    FLateCodes.clear();
}

void TCommsData::BlockReceived(const TBlockBuffer& B, int Count) {
    // An empty block carries no identifier: nothing to match or pass on.
    if (Count <= 0)
        return;
    LogBlock(std::span(B.data(), static_cast<size_t>(Count)), TTrafficDirection::Received);
    if (FFencing) {
        if (B[0] == FFenceCode) {
            FFenceReplied = true;
            DelayTimer.AbortDelay();
            return;
        }
        if (B[0] != ANALOGSAMPLECODE &&
            std::find(FLateCodes.begin(), FLateCodes.end(), B[0]) != FLateCodes.end()) {
            ++FDiscardedReplies;
            qCDebug(lcLink) << "late reply discarded, code" << B[0];
            return;
        }
    } else if (B[0] == FExpectedBlockID) {
        std::memcpy(FExpectedBlock.data(), B.data(), static_cast<size_t>(Count));
        FExpectedBlockSize = Count;
        FExpectedBlockReceived = true;
        DelayTimer.AbortDelay();
        return;
    }
    if (!OnCommsDatablock)
        return;
    TBlockBuffer copy;
    std::memcpy(copy.data(), B.data(), static_cast<size_t>(Count));
    DoOnCommsDatablock(copy, Count);
}

void TCommsData::DoOnCommsDatablock(TBlockBuffer& B, int Count) {
    if (OnCommsDatablock)
        OnCommsDatablock(this, B, Count);
}

void TCommsData::DoBeginBusy() {
    if (OnBeginBusy)
        OnBeginBusy(this);
}

void TCommsData::DoEndBusy() {
    if (OnEndBusy)
        OnEndBusy(this);
}

std::vector<uint8_t> TCommsData::Transact(const TCommandSpec& Command, std::span<const uint8_t> Payload) {
    TBusyScope busy(*this);
    FRequest[0] = Command.Code;
    if (!Payload.empty())
        std::memcpy(FRequest.data() + 1, Payload.data(), Payload.size());
    const QString failure = QString::fromLatin1(Command.Message);
    if (!TransceiveBlock(FRequest, 1 + Payload.size(), Command.Code, Command.TimeOut))
        throw EConnectionException(failure);
    const size_t payloadSize = static_cast<size_t>(FExpectedBlockSize) - 1;
    if (payloadSize < Command.ReplySize)
        throw EConnectionException(failure);
    return std::vector<uint8_t>(FExpectedBlock.begin() + 1, FExpectedBlock.begin() + 1 + static_cast<long>(payloadSize));
}

} // namespace pyralo
