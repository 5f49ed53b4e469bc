// The link to the instrument: one object owns the serial port, frames blocks,
// runs request/reply transactions and offers every command of the instrument.
// The protocol itself (framing, replies, the fence, the commands) is the Qt-free
// TLinkSession; this class gives it QSerialPort, the event loop and Qt's errors.
//
// Everything runs on the thread that owns the object (the GUI thread in the
// program). A transaction sends one request and waits for the reply with the same
// code inside a nested event loop, so other handlers can run during the wait; the
// window keeps its instrument controls disabled between OnBeginBusy and OnEndBusy.
// Blocks that are not the awaited reply go to OnCommsDatablock.
#pragma once

#include "ClockReading.h"
#include "CommandTable.h"
#include "ConnectionException.h"
#include "Delays.h"
#include "FirmwareUpload.h"
#include "FrameCodec.h"
#include "LinkSecrets.h"
#include "LinkSession.h"
#include "QvTypes.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QSerialPort;

namespace pyralo {

struct TFirmwareImage;         // firmware
class TFTDI_VCOM;              // ports
class ISerialDeviceEnumerator; // ports

enum TConnectionState { csDisconnected = 0, csConnecting = 1, csConnected = 2 };

class TCommsData;

using TNotifyEvent = std::function<void(TCommsData* Sender)>;
// B[0] is the block's identifier; the buffer is a copy that lives during the call.
using TCommsDatablockNotification = std::function<void(TCommsData* Sender, TBlockBuffer& B, int Count)>;
using TCommsProgressNotification =
    std::function<void(TCommsData* Sender, uint32_t Progress, uint32_t MaxProgress, bool Error,
                       const QString& Status, bool& Cancel)>;

class TCommsData : public QObject, private ILinkPort {
    Q_OBJECT
    // First, so that Secrets below may refer into it.
    TLinkSession FSession{*this};

public:
    static constexpr qint32 BAUDRATE = 460800;

    explicit TCommsData(QObject* parent = nullptr);
    ~TCommsData() override;

    // Events.
    TNotifyEvent OnStatusChange;
    TNotifyEvent OnCableAttached;
    TNotifyEvent OnCableDetached;
    TCommsDatablockNotification OnCommsDatablock;
    TCommsProgressNotification OnProgress;
    TCommsProgressNotification OnDownloadProgress;
    TNotifyEvent OnBeginBusy;
    TNotifyEvent OnEndBusy;

    // Port and connection. On Linux a port is a device path; empty means none.
    QString PortName() const { return FPortName; }
    void SetPortName(const QString& path) { FPortName = path; }
    bool HasValidComport() const;
    void Connect();
    void Disconnect();
    bool GetConnected() const { return ConnectionState == csConnected; }
    bool Connected() const { return GetConnected(); }
    void SetConnected(bool Value);
    TConnectionState ConnectionState = csDisconnected;

    // ports: cable watch and port list (dmCommsPorts.cpp). The detector looks for
    // the instrument's cable (0403:6015); it is made on first use with the
    // system's enumerator unless UseSerialDeviceEnumerator gave another one first.
    TFTDI_VCOM& FTDIDetector();
    void UseSerialDeviceEnumerator(std::unique_ptr<ISerialDeviceEnumerator> Enumerator);
    // Forgets the selected port and selects the first cable of the last scan.
    void FindCable();
    void FTDIDetectorArrival(QObject* Sender);
    void FTDIDetectorRemove(QObject* Sender);
    // The ports present (the system's serial ports and the cables the detector
    // found); CurrentIndex is the selected port's line or -1.
    void FillAvailableComPortsList(QStringList& Strings, int& CurrentIndex);

    std::recursive_mutex& Lock() { return FLock; }
    TDelayTimer DelayTimer;
    TLinkSecrets& Secrets = FSession.Secrets;

    // Codec.
    void SendBlock(const TBlockBuffer& Data, size_t Size);
    void HandleByte(uint8_t B) { FSession.Receive(std::span(&B, 1)); }
    void ResetProtocol() { FSession.ResetProtocol(); }
    uint32_t ProtocolState() const { return FSession.ProtocolState(); }

    // Transactions, with the fence after a time-out (TLinkSession::TransceiveBlock).
    // Analog samples (code 32) reach OnCommsDatablock meanwhile.
    static constexpr int32_t FENCE_TIMEOUT_MS = TLinkSession::FenceTimeoutMs;
    bool TransceiveBlock(const TBlockBuffer& Data, size_t Size, uint8_t ExpectedResponsecode,
                         int32_t TimeOutValue = 1000);
    void DoOnCommsDatablock(TBlockBuffer& B, int Count);
    void DoBeginBusy();
    void DoEndBusy();

    // Commands.
    uint32_t GetFilledBytes();
    uint32_t StartReadout();
    void EraseMemory();
    void GetReadoutBlock(std::vector<uint8_t>& Block);
    void AckAndGetReadoutBlock(std::vector<uint8_t>& Block);
    bool SetCalibrationMode(bool OnOff, TPGA PGA);
    void SetRange(TPGA Amp);
    TDateTime GetPyraloTimeDate();
    // The clock's record as the instrument sent it (an invalid date stays as it came).
    TClockDateTime GetPyraloClock();
    // The instrument's clock with the PC's as its reply came (ClockReading.h).
    TClockReading ReadClockAgainstPc();
    void SetPyraloTimeDate(TDateTime Value);
    TFactorySettings GetFactorySettings();
    void SetFactorySettings(const TFactorySettings& Value);
    TAnalogInputCorrections GetAnalogInputCorrections();
    void SetAnalogInputCorrections(const TAnalogInputCorrections& Value);
    TCalibrationSettings GetCalibrationSettings();
    void SetCalibrationSettings(const TCalibrationSettings& Value);
    void EraseSensorTable();
    void AddAnalogSensorDefinition(const TAnalogSensorDefinition& Value);
    TAnalogSensorDefinition GetAnalogSensorTableRow(int32_t Entry);
    TAnalogSensorTableInfo GetAnalogSensorTableInfo();
    TLiveIntegral GetPyraloIntegral();
    TLiveActual GetPyraloActual();
    TAnalogInputSample GetPyraloAnalogSample();
    TSensor GetPyraloSensor(int32_t SensorNum);
    TCompareInfo GetLatestCompare();
    void EnableRTCAdjustment(bool Value);
    void SetRTCAdjustment(uint16_t Value);
    uint16_t GetRTCAdjustment();

    // Reads the whole registration memory. Progress and cancel go through
    // OnDownloadProgress; items that cannot be placed (samples before any header, a
    // short header) are skipped and described in Skipped. On an error the
    // registrations gathered so far stay in Registrations. Returns whether the
    // memory's end was reached: false after a cancel, or when the instrument sent
    // far more than it announced and the readout was stopped (said in Skipped).
    bool DownloadRegistrations(TRegistrations& Registrations, QStringList* Skipped = nullptr);
    // The byte count the last DownloadRegistrations started with (0 before any).
    uint32_t LastReadoutSize() const { return FLastReadoutSize; }

    // firmware (dmCommsFirmware.cpp): loads the file, refuses an invalid image
    // (EFirmwareImageError, nothing sent), asks Confirm, then uploads with
    // progress and cancel through OnDownloadProgress; a final report of 0 of 0
    // resets the caller's display on every way out. A block without reply is
    // EFirmwareUploadInterrupted; file errors are EFirmwareFileError.
    TFlashResult FlashFirmware(const QString& Filename, const TFlashConfirmation& Confirm);
    // The same with an image already loaded (Filename only for the question).
    TFlashResult FlashFirmware(const TFirmwareImage& Image, const QString& Filename,
                               const TFlashConfirmation& Confirm);

    // Identifier of the awaited (or last awaited) reply; 255 before the first.
    uint8_t ExpectedBlockID() const { return FSession.ExpectedBlockID(); }
    // Bytes moved over the port since this object was made (diagnostics, benchmarks).
    uint64_t BytesReceived() const { return FSession.BytesReceived(); }
    uint64_t BytesSent() const { return FSession.BytesSent(); }
    // Late replies thrown away while fencing after a time-out.
    uint64_t DiscardedReplies() const { return FSession.DiscardedReplies(); }
    // Reply codes that may still arrive late, oldest first (empty: no fence needed).
    const std::vector<uint8_t>& OutstandingReplies() const { return FSession.OutstandingReplies(); }
    // The native handle of the open port, or -1.
    int portHandle() const;

private:
    // One transaction: lock, busy events, send, wait, check. Returns the reply's
    // payload (bytes after the code). A missing reply, or one too short to hold
    // the expected record, raises the command's message.
    std::vector<uint8_t> Transact(const TCommandSpec& Command, std::span<const uint8_t> Payload = {});
    // Runs a session call, its failures as EConnectionException.
    template <typename F> auto Forward(F&& call) -> decltype(call()) {
        try {
            return call();
        } catch (const ELinkFailure& e) {
            throw EConnectionException(QString::fromLatin1(e.what()));
        }
    }
    // ILinkPort: the session's bytes go over QSerialPort, its waits through DelayTimer.
    bool IsOpen() const override;
    bool Send(std::span<const uint8_t> bytes) override;
    void Wait(uint32_t ms) override { DelayTimer.Delay(ms); }
    void StopWaiting() override { DelayTimer.AbortDelay(); }
    using TFlashProgress =
        std::function<void(uint32_t Progress, uint32_t MaxProgress, const QString& Status)>;
    TFlashResult UploadFirmware(const TFirmwareImage& Image, const QString& Filename,
                                const TFlashConfirmation& Confirm, const TFlashProgress& Report,
                                bool& CancelRequested);
    void onReadyRead();
    void onPortError(int error);
    void closePort();

    QSerialPort* FSerial = nullptr;
    TFTDI_VCOM* FFTDIDetector = nullptr; // ports; a child, freed with this object
    QString FPortName;
    std::recursive_mutex FLock;
    uint32_t FLastReadoutSize = 0;
};

} // namespace pyralo
