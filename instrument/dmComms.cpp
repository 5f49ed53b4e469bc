#include "dmComms.h"

#include "SerialLatency.h"
#include "TrafficLog.h"

#include <QFileInfo>
#include <QSerialPort>

#include <algorithm>
#include <cstring>

namespace pyralo {

TCommsData::TCommsData(QObject* parent) : QObject(parent), DelayTimer(this) {
    FSerial = new QSerialPort(this);
    connect(FSerial, &QSerialPort::readyRead, this, &TCommsData::onReadyRead);
    connect(FSerial, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError e) { onPortError(static_cast<int>(e)); });
    FSession.OnTraffic = [](std::span<const uint8_t> block, bool sent) {
        LogBlock(block, sent ? TTrafficDirection::Sent : TTrafficDirection::Received);
    };
    FSession.OnLateReplyDiscarded = [](uint8_t code) {
        qCDebug(lcLink) << "late reply discarded, code" << code;
    };
    FSession.OnOtherBlock = [this](const TBlockBuffer& B, int Count) {
        if (!OnCommsDatablock)
            return;
        // The handler may change the block: it gets a copy of its own.
        TBlockBuffer copy;
        std::memcpy(copy.data(), B.data(), static_cast<size_t>(Count));
        DoOnCommsDatablock(copy, Count);
    };
    // Each transaction holds the link's lock and raises the busy events.
    FSession.OnTransactionBegin = [this] {
        FLock.lock();
        DoBeginBusy();
    };
    FSession.OnTransactionEnd = [this] {
        DoEndBusy();
        FLock.unlock();
    };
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
    // time-out. QSerialPort's error text is no help here: after an end of file it
    // holds whatever system error came last, unrelated to the port.
    qCWarning(lcLink).noquote() << SerialPortLostWarning;
    DelayTimer.AbortDelay();
    Disconnect();
}

void TCommsData::SendBlock(const TBlockBuffer& Data, size_t Size) {
    Forward([&] { FSession.SendBlock(std::span(Data.data(), Size)); });
}

bool TCommsData::IsOpen() const {
    return FSerial->isOpen();
}

bool TCommsData::Send(std::span<const uint8_t> bytes) {
    const qint64 written = FSerial->write(reinterpret_cast<const char*>(bytes.data()),
                                          static_cast<qint64>(bytes.size()));
    if (written != static_cast<qint64>(bytes.size()))
        return false;
    // Push the frame out now instead of on the next event-loop pass.
    FSerial->flush();
    return true;
}

void TCommsData::onReadyRead() {
    char chunk[4096];
    for (;;) {
        const qint64 n = FSerial->read(chunk, sizeof chunk);
        if (n <= 0)
            return;
        try {
            FSession.Receive(
                std::span(reinterpret_cast<const uint8_t*>(chunk), static_cast<size_t>(n)));
        } catch (const std::exception& e) {
            // A failing block handler costs the rest of this chunk, never the link.
            qCWarning(lcLink) << "received block handler failed:" << e.what();
            ResetProtocol();
        }
    }
}

bool TCommsData::TransceiveBlock(const TBlockBuffer& Data, size_t Size,
                                 uint8_t ExpectedResponsecode, int32_t TimeOutValue) {
    return Forward([&] {
        return FSession.TransceiveBlock(std::span(Data.data(), Size), ExpectedResponsecode,
                                        TimeOutValue);
    });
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
    return Forward([&] { return FSession.Transact(Command, Payload); });
}

} // namespace pyralo
