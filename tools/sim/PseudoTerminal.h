// A pseudo-terminal standing in for the instrument's serial cable. The client
// opens the slave device; the simulator reads and writes the master. A slave fd
// of our own stays open so the master never sees a hang-up when the client
// closes and reopens the port; closing the master is pulling the cable.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace pyralo {

class EPseudoTerminalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether another process holds the serial-port lock (Qt's "LCK.." file in the
// lock folders) for this device: a pseudo-terminal's number is given out again
// as soon as its pair is closed, while a client that had the old one open may
// still hold its lock, and would make opening the new one fail.
bool SerialPortLockHeld(const QString& devicePath);

class TPseudoTerminal {
public:
    TPseudoTerminal() = default;
    ~TPseudoTerminal() { close(); }
    TPseudoTerminal(const TPseudoTerminal&) = delete;
    TPseudoTerminal& operator=(const TPseudoTerminal&) = delete;

    // Opens a new pair (raw mode, non-blocking master) and returns the slave's
    // path; with linkPath, also points that symlink at it (replacing an old link).
    QString open(const QString& linkPath = QString());
    void close();

    bool isOpen() const { return FMaster >= 0; }
    int masterFd() const { return FMaster; }
    QString slavePath() const { return FSlavePath; }

    // Non-blocking; returns bytes taken (0 when the line is full), -1 on error.
    ptrdiff_t write(const uint8_t* data, size_t size);
    // Non-blocking; returns bytes read, 0 when nothing is waiting, -1 on error.
    ptrdiff_t read(uint8_t* data, size_t size);

private:
    int FMaster = -1;
    int FSlave = -1;
    QString FSlavePath;
    QString FLinkPath;
};

} // namespace pyralo
