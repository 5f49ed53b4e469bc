// The protocol core of the instrument link, without Qt: frames out, frames in,
// one request and its reply at a time, and the fence that keeps a late reply
// from being taken for a later answer. Two ports carry it: the program's Qt link
// (TCommsData, over QSerialPort and its event loop) and the small command-line
// client's POSIX tty (TPosixSerialPort). Both see the same bytes, the same
// time-outs and the same messages, because both run this code.
#pragma once

#include "CommandTable.h"
#include "FrameCodec.h"
#include "LinkSecrets.h"
#include "QvTypes.h"

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <vector>

namespace pyralo {

// What a session runs over. The port hands every byte it receives to the
// session's Receive() (from within Wait, or whenever its event loop runs).
class ILinkPort {
public:
    virtual ~ILinkPort() = default;
    virtual bool IsOpen() const = 0;
    // Writes all of the bytes now; false when the port is not open or took fewer.
    virtual bool Send(std::span<const uint8_t> bytes) = 0;
    // Waits up to ms milliseconds, receiving meanwhile; returns early after
    // StopWaiting() or when the port is lost.
    virtual void Wait(uint32_t ms) = 0;
    // Ends the running Wait (the awaited reply is in); no effect outside one.
    virtual void StopWaiting() = 0;
};

// An instrument operation that failed: no reply, a reply too short, a port that
// is not open. The text is the command table's message.
class ELinkFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The category of the link's log lines, and the warning both ports log when the
// port goes away under a transaction (a pulled cable, a pseudo-terminal closed).
inline constexpr char LinkLogCategory[] = "pyralo.link";
inline constexpr char SerialPortLostWarning[] =
    "serial port lost (the cable was pulled or the port closed)";

class TLinkSession {
public:
    // The fence's reply queues behind the late one: it is given twice a read's time-out.
    static constexpr int32_t FenceTimeoutMs = 2000;

    explicit TLinkSession(ILinkPort& port);
    TLinkSession(const TLinkSession&) = delete;
    TLinkSession& operator=(const TLinkSession&) = delete;

    // Blocks that are not the awaited reply (the streamed analog samples among them).
    std::function<void(const TBlockBuffer& Block, int Count)> OnOtherBlock;
    // Every block sent or received, identifier first (the traffic log).
    std::function<void(std::span<const uint8_t> Block, bool Sent)> OnTraffic;
    // A late reply thrown away while fencing, by its code.
    std::function<void(uint8_t Code)> OnLateReplyDiscarded;
    // Called around every transaction (the Qt link's lock and busy events).
    std::function<void()> OnTransactionBegin;
    std::function<void()> OnTransactionEnd;

    TLinkSecrets Secrets;

    // Bytes from the port, in order of arrival.
    void Receive(std::span<const uint8_t> bytes);
    void ResetProtocol() { FReceiver.ResetProtocol(); }
    uint32_t ProtocolState() const { return FReceiver.ProtocolState; }

    // Frames and sends one block; ELinkFailure("Port not open.") when it cannot.
    void SendBlock(std::span<const uint8_t> block);
    // Sends one request and waits for the reply with ExpectedCode. Replies carry
    // no request identity, so after a time-out the late reply could be taken
    // for the next request's answer. Before the next request the line is fenced
    // instead: one harmless read whose reply code differs from every reply still
    // outstanding goes out, everything but its reply is discarded, and the
    // instrument, answering in order, has then sent all it still owed. Without
    // the fence's reply the request is not sent (ELinkFailure) and the next one
    // fences again.
    bool TransceiveBlock(std::span<const uint8_t> request, uint8_t ExpectedCode,
                         int32_t TimeOutMs = 1000);
    // One transaction of the command table: the reply's payload (the bytes after
    // its code); no reply or one too short for the record is the command's message.
    std::vector<uint8_t> Transact(const TCommandSpec& Command,
                                  std::span<const uint8_t> Payload = {});
    template <typename Record>
    Record TransactRecord(const TCommandSpec& Command, std::span<const uint8_t> Payload = {}) {
        return Record::decode(Transact(Command, Payload));
    }
    // The awaited (or last awaited) reply, identifier first.
    std::span<const uint8_t> ExpectedBlock() const {
        return std::span(FExpectedBlock.data(), static_cast<size_t>(FExpectedBlockSize));
    }

    // The instrument's commands (LinkSessionCommands.cpp).
    uint32_t GetFilledBytes();
    void EraseMemory();
    std::vector<uint8_t> GetReadoutBlock();
    std::vector<uint8_t> AckAndGetReadoutBlock();
    bool SetCalibrationMode(bool OnOff, TPGA PGA);
    TDateTime GetPyraloTimeDate();
    // The clock record exactly as it came.
    TClockDateTime GetPyraloClock();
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
    TSensor GetPyraloSensor();
    TCompareInfo GetLatestCompare();
    void EnableRTCAdjustment(bool Value);
    void SetRTCAdjustment(uint16_t Value);
    uint16_t GetRTCAdjustment();

    // Identifier of the awaited (or last awaited) reply; 255 before the first.
    uint8_t ExpectedBlockID() const { return FExpectedBlockID; }
    uint64_t BytesReceived() const { return FBytesReceived; }
    uint64_t BytesSent() const { return FBytesSent; }
    // Late replies thrown away while fencing.
    uint64_t DiscardedReplies() const { return FDiscardedReplies; }
    // Reply codes that may still arrive late, oldest first (empty: no fence needed).
    const std::vector<uint8_t>& OutstandingReplies() const { return FLateCodes; }

private:
    void BlockReceived(const TBlockBuffer& B, int Count);
    void FenceLine();
    const TCommandSpec& ChooseFence();
    void NoteLateReply(uint8_t Code);

    ILinkPort& FPort;
    TFrameReceiver FReceiver;
    bool FExpectedBlockReceived = false;
    TBlockBuffer FExpectedBlock{};
    int32_t FExpectedBlockSize = 0;
    uint8_t FExpectedBlockID = 255;
    uint64_t FBytesReceived = 0;
    uint64_t FBytesSent = 0;
    uint64_t FDiscardedReplies = 0;
    std::vector<uint8_t> FLateCodes;
    bool FFencing = false;
    uint8_t FFenceCode = 0;
    bool FFenceReplied = false;
    TBlockBuffer FRequest{};
    TBlockBuffer FOutput{};
};

} // namespace pyralo
