// The serial port devices of /sys/class/tty, read straight from sysfs without Qt:
// one link read for each tty, and a short walk up the device tree only for the
// ones on USB. Asking libudev instead costs some forty system calls for every tty
// the kernel has (virtual consoles and pseudo-terminals included), several
// hundred of them at each start. SysfsTtyScan.h gives the same list to Qt code.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pyralo {

struct TTtyDevice {
    std::string DevicePath; // e.g. "/dev/ttyUSB0"
    std::string VendorId;   // 4 lower-case hex digits; empty when not on USB
    std::string ProductId;  // the same form
};

// The hardware-backed ttys below SysRoot ("/sys"; a test names a tree of its own),
// as DevRoot/NAME, ordered by device number so that ttyUSB2 comes before ttyUSB10.
// Virtual ttys (consoles, pseudo-terminals) are left out. nullopt when SysRoot has
// no class/tty folder to read.
std::optional<std::vector<TTtyDevice>> ScanSysfsTtys(const std::string& SysRoot = "/sys",
                                                     const std::string& DevRoot = "/dev");

} // namespace pyralo
