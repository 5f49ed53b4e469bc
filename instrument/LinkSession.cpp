#include "LinkSession.h"

#include <algorithm>
#include <cstring>

namespace pyralo {

namespace {

constexpr char PortNotOpen[] = "Port not open.";

// Calls the transaction hooks on every way out of a transaction.
class TTransactionScope {
public:
    explicit TTransactionScope(const TLinkSession& session) : FSession(session) {
        if (FSession.OnTransactionBegin)
            FSession.OnTransactionBegin();
    }
    ~TTransactionScope() {
        if (FSession.OnTransactionEnd)
            FSession.OnTransactionEnd();
    }
    TTransactionScope(const TTransactionScope&) = delete;
    TTransactionScope& operator=(const TTransactionScope&) = delete;

private:
    const TLinkSession& FSession;
};

} // namespace

TLinkSession::TLinkSession(ILinkPort& port) : FPort(port) {
    FReceiver.OnBlock = [this](const TBlockBuffer& B, int Count) { BlockReceived(B, Count); };
}

void TLinkSession::Receive(std::span<const uint8_t> bytes) {
    FBytesReceived += bytes.size();
    FReceiver.HandleBytes(bytes);
}

void TLinkSession::SendBlock(std::span<const uint8_t> block) {
    if (!FPort.IsOpen())
        throw ELinkFailure(PortNotOpen);
    size_t size = 0;
    try {
        size = EncodeFrame(block, FOutput);
    } catch (const EFrameError& e) {
        throw ELinkFailure(e.what());
    }
    if (OnTraffic)
        OnTraffic(block, true);
    if (!FPort.Send(std::span(FOutput.data(), size)))
        throw ELinkFailure(PortNotOpen);
    FBytesSent += size;
}

bool TLinkSession::TransceiveBlock(std::span<const uint8_t> request, uint8_t ExpectedCode,
                                   int32_t TimeOutMs) {
    if (!FLateCodes.empty())
        FenceLine();
    FExpectedBlockReceived = false;
    FExpectedBlockID = ExpectedCode;
    SendBlock(request);
    // One wait of the whole time-out; BlockReceived ends it early when the reply is in.
    if (TimeOutMs > 0 && !FExpectedBlockReceived)
        FPort.Wait(static_cast<uint32_t>(TimeOutMs));
    if (!FExpectedBlockReceived)
        NoteLateReply(ExpectedCode);
    return FExpectedBlockReceived;
}

void TLinkSession::NoteLateReply(uint8_t Code) {
    // Kept in the order last asked for, so the oldest comes first.
    std::erase(FLateCodes, Code);
    FLateCodes.push_back(Code);
}

const TCommandSpec& TLinkSession::ChooseFence() {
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

void TLinkSession::FenceLine() {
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
    SendBlock(std::span(&fence.Code, 1));
    FPort.Wait(static_cast<uint32_t>(FenceTimeoutMs));
    if (!FFenceReplied) {
        NoteLateReply(fence.Code);
        throw ELinkFailure(FenceFailedMessage);
    }
    // The instrument answers in order: whatever it still owed came before this.
    FLateCodes.clear();
}

void TLinkSession::BlockReceived(const TBlockBuffer& B, int Count) {
    // An empty block carries no identifier: nothing to match or pass on.
    if (Count <= 0)
        return;
    if (OnTraffic)
        OnTraffic(std::span(B.data(), static_cast<size_t>(Count)), false);
    if (FFencing) {
        if (B[0] == FFenceCode) {
            FFenceReplied = true;
            FPort.StopWaiting();
            return;
        }
        if (B[0] != ANALOGSAMPLECODE &&
            std::find(FLateCodes.begin(), FLateCodes.end(), B[0]) != FLateCodes.end()) {
            ++FDiscardedReplies;
            if (OnLateReplyDiscarded)
                OnLateReplyDiscarded(B[0]);
            return;
        }
    } else if (B[0] == FExpectedBlockID) {
        std::memcpy(FExpectedBlock.data(), B.data(), static_cast<size_t>(Count));
        FExpectedBlockSize = Count;
        FExpectedBlockReceived = true;
        FPort.StopWaiting();
        return;
    }
    if (OnOtherBlock)
        OnOtherBlock(B, Count);
}

std::vector<uint8_t> TLinkSession::Transact(const TCommandSpec& Command,
                                            std::span<const uint8_t> Payload) {
    TTransactionScope scope(*this);
    FRequest[0] = Command.Code;
    if (!Payload.empty())
        std::memcpy(FRequest.data() + 1, Payload.data(), Payload.size());
    if (!TransceiveBlock(std::span(FRequest.data(), 1 + Payload.size()), Command.Code,
                         Command.TimeOut))
        throw ELinkFailure(Command.Message);
    const size_t payloadSize = static_cast<size_t>(FExpectedBlockSize) - 1;
    if (payloadSize < Command.ReplySize)
        throw ELinkFailure(Command.Message);
    return std::vector<uint8_t>(FExpectedBlock.begin() + 1,
                                FExpectedBlock.begin() + 1 + static_cast<long>(payloadSize));
}

} // namespace pyralo
