// The instrument's serial port through POSIX calls, for the command-line
// client's own link commands, which run without Qt. It is opened as the Qt link
// opens it with QSerialPort, so that the two keep each other out and the
// instrument sees the same line: QSerialPort's lock file (the UUCP-style
// /var/lock/LCK..NAME, in the form Qt reads, held with flock; one its holder left
// behind taken over by QLockFile's rule), an exclusive tty
// (TIOCEXCL), raw 8N1 at 460800 baud without flow control, DTR and RTS raised,
// the FTDI adapter's low-latency setting; and on closing the tty's settings as
// found, TIOCNXCL and the lock file removed. Waits are poll() with the link's
// own time-outs; a pulled cable or a closed pseudo-terminal ends them at once.
#pragma once

#include "LinkSession.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <termios.h>

namespace pyralo {

class TPosixSerialPort final : public ILinkPort {
public:
    // Opens the port at path, which must be absolute and clean (as QSerialPort
    // is handed it). nullptr when it cannot be opened here: locked by another
    // program, refused, not a tty, no lock folder to use. Nothing has been sent
    // then, so the caller may leave the command to the Qt program, which opens
    // it again and says why it cannot in Qt's words.
    static std::unique_ptr<TPosixSerialPort> Open(const std::string& path);
    ~TPosixSerialPort() override;
    TPosixSerialPort(const TPosixSerialPort&) = delete;
    TPosixSerialPort& operator=(const TPosixSerialPort&) = delete;

    // Where the bytes received during a wait go.
    void Attach(TLinkSession& session) { FSession = &session; }
    // Called once when the port goes away (a pulled cable, the other end of a
    // pseudo-terminal closed); the port is closed then.
    std::function<void()> OnLost;

    bool IsOpen() const override { return FFd >= 0; }
    bool Send(std::span<const uint8_t> bytes) override;
    void Wait(uint32_t ms) override;
    void StopWaiting() override { FStopWaiting = true; }

private:
    explicit TPosixSerialPort(std::string lockPath) : FLockPath(std::move(lockPath)) {}
    void Lost();
    void CloseTty();

    std::string FLockPath;
    int FLockFd = -1;
    int FFd = -1;
    termios FFound{};
    TLinkSession* FSession = nullptr;
    bool FStopWaiting = false;
};

// The lock file QSerialPort takes for a port, "/var/lock/LCK..pts_7" for
// "/dev/pts/7"; nullopt when /var/lock cannot hold it (Qt then looks further).
std::optional<std::string> SerialPortLockPath(const std::string& systemLocation);

// Lowers the FTDI adapter's latency timer (ASYNC_LOW_LATENCY, and the driver's
// latency_timer in sysfs where it may be written); true when either took effect.
bool RequestLowLatency(int fd, const std::string& devicePath);

} // namespace pyralo
