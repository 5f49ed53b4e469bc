// A simulated HID device behind a "unix:PATH" socket (SOCK_SEQPACKET, one report
// per message): every connection is one open handle, and like a hidraw node it
// hands each input report to every open handle. It records the output reports
// it is sent, publishes its identity (vendor, product, version, strings) beside
// its socket, and can be pulled (every handle closed, socket and identity gone).
// It serves on a thread of its own, so a client may block on it anywhere.
#pragma once

#include "HidTransport.h"

#include <QString>

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace pyralo {

class TSimulatedHidDevice {
public:
    explicit TSimulatedHidDevice(THidIdentity identity = {});
    ~TSimulatedHidDevice();
    TSimulatedHidDevice(const TSimulatedHidDevice&) = delete;
    TSimulatedHidDevice& operator=(const TSimulatedHidDevice&) = delete;

    // Listens on path (replacing a stale socket) and serves until Unplug. Throws.
    void Start(const QString& path);
    // The device is pulled: every open handle is closed at once, the socket and
    // the identity file are removed. Returns when it is done.
    void Unplug();
    const QString& Path() const { return FPath; }
    QString DevicePath() const { return QStringLiteral("unix:") + FPath; }

    // Sends one input report to every open handle; how many it reached.
    int SendReport(const std::vector<uint8_t>& report);
    int OpenHandles() const;
    std::vector<std::vector<uint8_t>> Received() const;

    // Wait (polling) for a condition; false when it did not come within timeoutMs.
    bool WaitForOpenHandles(int count, int timeoutMs) const;
    bool WaitForReceived(size_t count, int timeoutMs) const;
    // Every report sent has been taken off every handle by its reader.
    bool WaitUntilAllRead(int timeoutMs) const;

private:
    void Serve();
    void CloseAll();

    THidIdentity FIdentity;
    QString FPath;
    int FListenFd = -1;
    int FStopFd[2] = {-1, -1};
    std::thread FThread;
    mutable std::mutex FLock;
    std::vector<int> FClients;
    std::vector<std::vector<uint8_t>> FReceived;
};

} // namespace pyralo
