// One seam for HID reports: every command to the generator's USB bridge is one
// 64-byte output report and every answer one 64-byte input report. Real devices
// go through hidapi; "unix:PATH" is a SOCK_SEQPACKET socket where each report is
// one message, so a simulator can stand where the device would be.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace pyralo {

inline constexpr size_t HidReportSize = 64;
using THidReport = std::array<uint8_t, HidReportSize>;

// What a device says about itself.
struct THidAttributes {
    uint16_t VendorId = 0;
    uint16_t ProductId = 0;
    uint16_t VersionNumber = 0;
};
enum class THidString { Manufacturer, Product, SerialNumber, Indexed };

// A USB string index is one byte: a larger one names no string (-1).
inline int StringIndexOf(uint32_t stringIndex) { return stringIndex > 255 ? -1 : static_cast<int>(stringIndex); }

// ReadReport's answer once CancelRead was called.
inline constexpr int HidReadCancelled = -2;

class IHidTransport {
public:
    virtual ~IHidTransport() = default;
    // Bytes of the report written; anything but HidReportSize is a failure.
    virtual int Write(const THidReport& report) = 0;
    // Bytes read into report; 0 when nothing came within timeoutMs, -1 on error.
    virtual int Read(THidReport& report, int timeoutMs) = 0;

    // Reports of any size, for devices other than the generator's bridge. The
    // report-identifier byte comes first, also for devices that number none (0).
    // Bytes written, -1 on error.
    virtual int WriteReport(const uint8_t* /*data*/, size_t /*size*/) { return -1; }
    // One input report into data (at most size bytes, identifier first): bytes
    // read, 0 when nothing came within timeoutMs (-1 waits without limit), -1
    // when the device failed or went away, HidReadCancelled after CancelRead.
    // May run on another thread than the writes and queries.
    virtual int ReadReport(uint8_t* /*data*/, size_t /*size*/, int /*timeoutMs*/) { return -1; }
    // Makes a ReadReport blocked on another thread return HidReadCancelled at
    // once, and every later one too: the reader is done with this handle.
    virtual void CancelRead() {}
    // nullopt when the device does not answer.
    virtual std::optional<THidAttributes> Attributes() { return std::nullopt; }
    // index only for THidString::Indexed; a negative index names no string.
    virtual std::optional<QString> String(THidString /*which*/, int /*index*/) { return std::nullopt; }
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

// Opens one listed device by its path: a hidraw node through hidapi, or
// "unix:PATH". On failure nullptr, error as for OpenHidTransport (-105).
std::unique_ptr<IHidTransport> OpenHidDevicePath(const QString& devicePath, int& error);

// A simulated device behind "unix:PATH" publishes what it says about itself in
// the file PATH + ".hid" beside its socket ("key=value" lines, UTF-8: vendor,
// product and version in hex; manufacturer, product-string, serial; string.N).
struct THidIdentity {
    THidAttributes Attributes;
    QString Manufacturer;
    QString Product;
    QString SerialNumber;
    std::map<int, QString> Indexed;
};
QString UnixHidIdentityPath(const QString& socketPath);
// The device side of a `unix:` path (simulators): a SOCK_SEQPACKET socket
// listening at socketPath, an old socket file there replaced. Throws
// std::runtime_error naming the path and the reason.
int ListenUnixHidSocket(const QString& socketPath, int backlog);
// Written whole or not at all (a reader never sees half a file). False on failure.
bool SaveUnixHidIdentity(const QString& socketPath, const THidIdentity& identity);
std::optional<THidIdentity> LoadUnixHidIdentity(const QString& socketPath);
// nullopt when a number is not 16-bit hex; unknown keys are passed over.
std::optional<THidIdentity> ParseUnixHidIdentity(const QByteArray& text);

} // namespace pyralo
