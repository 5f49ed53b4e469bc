// A simulated voltage generator: the MCP2210 bridge (chip settings, GPIO, SPI
// settings, SPI transfers with busy answers) and the converter behind it (set-up,
// calibration and normal modes, amplitude, output switch on GP0), served on a
// SOCK_SEQPACKET Unix socket where each HID report is one message. It serves on a
// thread of its own, so a client may block on it from any thread. The voltage it
// puts out goes to the bench.
#pragma once

#include "BenchVoltage.h"

#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pyralo {

using TSimReport = std::array<uint8_t, 64>;

struct TGeneratorFaults {
    // Answer these commands with this status byte instead of doing them.
    std::map<uint8_t, uint8_t> FailCommand;
    // Answer the next this-many transfer reports with "busy"; -1: for ever.
    int BusyTransfers = 0;
    // Answer nothing at all.
    bool Silent = false;
    // Answer with another command code than the one asked.
    bool WrongEcho = false;
    // Answer with a report cut short.
    bool ShortReports = false;
    // Close the connection instead of answering (a new one is accepted).
    bool DropConnection = false;
    // At the next request remove the socket and answer nothing more, as
    // pulling the plug does ("replug" serves again).
    bool Unplug = false;
    // Silent, WrongEcho, ShortReports and DropConnection for this command
    // only; 0: for every command.
    uint8_t OnlyCommand = 0;
    // Every fault waits until the output has been switched on, so that a
    // calibration fails in its middle, with a voltage on the output.
    bool AfterOutputOn = false;
};

// What the converter was told, as the simulator understood it.
struct TConverterState {
    enum TMode { Unset, Setup, Calibrating, Normal } Mode = Unset;
    uint32_t Code = 0;
    bool OutputOn = false;
    double OutputVolts = 0.0;
    // Transfers the converter could not take (wrong SPI settings or length).
    int RejectedTransfers = 0;
};

class TSimulatedGenerator {
public:
    explicit TSimulatedGenerator(std::shared_ptr<TBenchVoltage> bench = nullptr);
    ~TSimulatedGenerator();
    TSimulatedGenerator(const TSimulatedGenerator&) = delete;
    TSimulatedGenerator& operator=(const TSimulatedGenerator&) = delete;

    // Listens on path (replacing a stale socket) and serves until Stop. Throws.
    void Start(const QString& path);
    // Stops serving and removes the socket: the generator is unplugged.
    void Stop();
    bool Running() const { return FThread.joinable(); }
    const QString& Path() const { return FPath; }

    // Thread-safe views and switches.
    std::vector<TSimReport> Requests() const;
    void ClearRequests();
    TConverterState Converter() const;
    void SetFaults(const TGeneratorFaults& faults);
    uint16_t PinLevels() const;

private:
    void Serve();
    TSimReport Answer(const TSimReport& request, bool faultsArmed);
    TSimReport Transfer(const TSimReport& request, bool faultsArmed);
    void TransactionDone();
    void UpdateOutput();

    std::shared_ptr<TBenchVoltage> FBench;
    QString FPath;
    int FListenFd = -1;
    int FStopFd[2] = {-1, -1};
    std::thread FThread;
    mutable std::mutex FLock;

    // Chip state.
    std::array<uint8_t, 9> FDesignation{0, 0, 0, 0, 1, 0, 0, 0, 0};
    uint16_t FDefaultOutput = 0x1FF;
    uint16_t FDefaultDirection = 0x1FF;
    uint8_t FOtherSettings = 0x01;
    uint16_t FPinValues = 0x1FF;
    struct {
        uint32_t BitRate = 12000000;
        uint16_t IdleCs = 0x1FF;
        uint16_t ActiveCs = 0x1FF;
        uint16_t CsToData = 0, DataToCs = 0, DataToData = 0;
        uint16_t BytesPerTransaction = 4;
        uint8_t Mode = 0;
    } FSpi;
    std::vector<uint8_t> FTransaction; // bytes of the transaction in progress
    bool FTransactionComplete = false;

    TConverterState FConverter;
    TGeneratorFaults FFaults;
    bool FOutputHasBeenOn = false; // since the faults were set
    std::vector<TSimReport> FRequests;
};

} // namespace pyralo
