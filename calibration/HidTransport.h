// One seam for HID reports: every command to the generator's USB bridge is one
// 64-byte output report and every answer one 64-byte input report. Real devices
// go through hidapi; "unix:PATH" is a SOCK_SEQPACKET socket where each report is
// one message, so a simulator can stand where the device would be.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

namespace pyralo {

inline constexpr size_t HidReportSize = 64;
using THidReport = std::array<uint8_t, HidReportSize>;

class IHidTransport {
public:
    virtual ~IHidTransport() = default;
    // Bytes of the report written; anything but HidReportSize is a failure.
    virtual int Write(const THidReport& report) = 0;
    // Bytes read into report; 0 when nothing came within timeoutMs, -1 on error.
    virtual int Read(THidReport& report, int timeoutMs) = 0;
};

// The generator chosen by the environment variable PYRALO_GENERATOR: "unix:PATH",
// or empty for the real device.
QString GeneratorTransportSpec();

// Opens device number index (from 0) with the given USB identity, or the socket
// of a "unix:PATH" spec. On failure nullptr, and error holds the bridge library's
// code: -101 no device of that index, -105 it could not be opened.
std::unique_ptr<IHidTransport> OpenHidTransport(const QString& spec, uint16_t vendorId, uint16_t productId,
                                                int index, int& error);

// The socket side alone (tests and tools).
std::unique_ptr<IHidTransport> OpenUnixHidTransport(const QString& path, int& error);

} // namespace pyralo
