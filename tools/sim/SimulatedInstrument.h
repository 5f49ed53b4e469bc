// The simulated PYRALO: answers request blocks on a pseudo-terminal the way the
// instrument does, streams analog samples in calibration mode and injects the
// configured faults. Runs in the caller's Qt event loop (socket notifiers and
// timers, no threads), so the program can embed it for its demo mode.
#pragma once

#include "FrameCodec.h"
#include "InstrumentState.h"
#include "LineReader.h"
#include "LineWriter.h"
#include "LinkSecrets.h"
#include "PseudoTerminal.h"
#include "SampleClock.h"
#include "SimFaults.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <deque>
#include <memory>
#include <optional>
#include <random>

namespace pyralo {

class TSimulatedInstrument : public QObject {
    Q_OBJECT
public:
    explicit TSimulatedInstrument(TInstrumentState state, QObject* parent = nullptr);
    ~TSimulatedInstrument() override;

    void setSecrets(const TLinkSecrets& secrets) { FSecrets = secrets; }
    void setFaults(const TSimFaults& faults);
    void setPaced(bool paced) {
        FWriter.setPaced(paced);
        FReader.setPaced(paced);
    }
    void setCalibrationRate(double hz);
    // Decoded requests to this stream (guards masked); nullptr turns it off.
    void setRequestLog(QTextStream* log) { FLog = log; }

    // Opens the pseudo-terminal and returns the device path clients open.
    // Throws EPseudoTerminalError.
    QString start(const QString& linkPath = QString());
    // Closes it: the client's reads and writes fail, as with a pulled cable.
    void stop();
    // Opens a new device after stop(), with the same symlink as before.
    QString replug() { return start(FLinkPath); }
    bool isRunning() const { return FTerminal.isOpen(); }
    QString devicePath() const { return FTerminal.slavePath(); }

    const TInstrumentState& state() const { return FState; }
    void setInputVolts(double volts) { FState.InputVolts = volts; }
    void setRegistering(bool on);
    bool calibrationModeOn() const { return FCalibrationMode; }
    uint64_t requestCount() const { return FRequests; }

signals:
    void requestHandled(int code, bool answered);

private:
    void onReadable();
    void onBlock(const TBlockBuffer& block, int count);
    std::optional<std::vector<uint8_t>> answer(const uint8_t* request, size_t size);
    void emitReply(std::vector<uint8_t> reply, uint64_t request);
    int randomLateness();
    void sendHeldReplies();
    // StartNs: when the frame may start on the paced line (0: now).
    void sendFrame(const std::vector<uint8_t>& frame, int64_t StartNs);
    // Sends every sample the converter has ready (at the gain it was taken at)
    // and waits for the next one.
    void sendDueSamples();
    void sendUnsolicitedSample();
    TAnalogInputSample nextSample();
    void logRequest(const uint8_t* request, size_t size);

    std::vector<uint8_t> onCalibrationMode(const uint8_t* request);
    std::optional<std::vector<uint8_t>> onFirmwareStart(const uint8_t* request);
    std::optional<std::vector<uint8_t>> onFirmwareData(const uint8_t* request, size_t size);

    TInstrumentState FState;
    int64_t FClockOffsetMs = 0; // instrument clock minus host clock
    TLinkSecrets FSecrets;
    TSimFaults FFaults;
    std::mt19937_64 FGarbageRng{1};
    std::mt19937_64 FLateRng{1};
    // Delayed replies and those behind them, oldest first, each with the
    // steady-clock millisecond it is due.
    struct THeldReply {
        int64_t DueMs;
        std::vector<uint8_t> Frame;
    };
    std::deque<THeldReply> FHeldReplies;
    QTimer FHeldTimer;
    TPseudoTerminal FTerminal;
    TLineWriter FWriter;
    TLineReader FReader;
    TFrameReceiver FReceiver;
    std::unique_ptr<QSocketNotifier> FReadable;
    // The converter's clock in calibration mode, and the wake-up for its next sample.
    TSampleClock FSampleClock;
    int64_t FSamplePeriodNs = 100000000;
    QTimer FCalibrationTimer;
    QTextStream* FLog = nullptr;
    uint64_t FRequests = 0;
    uint64_t FSamples = 0;
    uint64_t FAdds = 0; // sensor table adds received
    bool FCalibrationMode = false;
    TPGA FGain = pga1x;
    QString FLinkPath;
};

} // namespace pyralo
