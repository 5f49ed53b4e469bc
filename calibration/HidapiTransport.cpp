/*
 * Carries reports to and from real devices through hidapi, and passes "unix:" paths on to the
 * socket transport. Both open functions report failure by a null result plus a code in error, and
 * success hands the caller an object that owns the hidapi handle. The device side smooths over
 * hidapi's report-number byte and its lack of a way to interrupt a read. Reads may run on another
 * thread than writes and queries; the cancel flag is the state meant to be shared between them.
 */
#include "HidTransport.h"

#include "Mcp2210Codes.h"

#include <hidapi.h>

#include <QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace pyralo {

namespace {

// A second thread that comes here during hid_init waits until it has finished, so no caller goes
// on to use hidapi half initialised.
void InitHidapiOnce() {
    static std::once_flag once;
    std::call_once(once, [] { hid_init(); });
}

class THidapiTransport : public IHidTransport {
public:
    explicit THidapiTransport(hid_device* device) : FDevice(device) {}
    // Frees the handle a ReadReport on another thread would still be using, so the reader has to
    // be joined first.
    ~THidapiTransport() override { hid_close(FDevice); }

    int Write(const THidReport& report) override {
        // The bridge uses no report numbers: a leading 0 byte, then the 64 bytes.
        unsigned char buffer[HidReportSize + 1] = {0};
        std::copy(report.begin(), report.end(), buffer + 1);
        const int n = hid_write(FDevice, buffer, sizeof buffer);
        // hidapi counts the leading 0 byte as well: 65 written becomes 64, the HidReportSize that
        // callers compare with. The max keeps a count of 0 from turning into -1.
        return n < 0 ? -1 : std::max(0, n - 1);
    }

    int Read(THidReport& report, int timeoutMs) override {
        return hid_read_timeout(FDevice, report.data(), report.size(), timeoutMs);
    }

    int WriteReport(const uint8_t* data, size_t size) override {
        const int n = hid_write(FDevice, data, size);
        return n < 0 ? -1 : n;
    }

    int ReadReport(uint8_t* data, size_t size, int timeoutMs) override {
        if (size == 0)
            return -1;
        // hidapi offers no way to wake a blocked read, so wait in short slices
        // and look at the cancel flag between them.
        constexpr int SliceMs = 50;
        // Read into a separate buffer because the bytes may have to move up by one. Sizes up to 80
        // need no heap allocation.
        QVarLengthArray<uint8_t, 80> buffer(static_cast<qsizetype>(size));
        int waited = 0;
        for (;;) {
            if (FCancelled.load())
                return HidReadCancelled;
            // A timeout of 120 ms is waited as 50, 50 and 20. A timeout of 0 polls the device once
            // and returns, and a negative one keeps taking full slices.
            const int slice = timeoutMs < 0 ? SliceMs : std::min(SliceMs, timeoutMs - waited);
            const int n = hid_read_timeout(FDevice, buffer.data(), size, slice);
            if (n < 0)
                return -1;
            if (n > 0) {
                // A device that numbers no reports gives the data alone: put the
                // identifier 0 in front, as callers expect it first.
                if (static_cast<size_t>(n) < size) {
                    // With a size of 9, an 8-byte read becomes 0 plus those 8 bytes and returns 9.
                    // As n is below size here, the shifted copy still fits into data.
                    data[0] = 0;
                    std::memcpy(data + 1, buffer.data(), static_cast<size_t>(n));
                    return n + 1;
                }
                std::memcpy(data, buffer.data(), size);
                return n;
            }
            waited += slice;
            if (timeoutMs >= 0 && waited >= timeoutMs)
                return 0;
        }
    }

    // Nothing clears the flag, so later reads end at once too; a read in progress notices it when
    // its current slice of up to 50 ms is over.
    void CancelRead() override { FCancelled.store(true); }

    std::optional<THidAttributes> Attributes() override {
        // The structure belongs to hidapi and must not be freed here; its numbers are copied into
        // the result.
        const hid_device_info* info = hid_get_device_info(FDevice);
        if (!info)
            return std::nullopt;
        return THidAttributes{info->vendor_id, info->product_id, info->release_number};
    }

    std::optional<QString> String(THidString which, int index) override {
        // USB string descriptors hold at most 126 characters; room for more.
        wchar_t text[256] = {0};
        // Stays -1 unless a query below succeeds. The queries get a limit of 255 characters, which
        // leaves the last element of text as a terminating 0.
        int result = -1;
        switch (which) {
        case THidString::Manufacturer:
            result = hid_get_manufacturer_string(FDevice, text, 255);
            break;
        case THidString::Product:
            result = hid_get_product_string(FDevice, text, 255);
            break;
        case THidString::SerialNumber:
            result = hid_get_serial_number_string(FDevice, text, 255);
            break;
        case THidString::Indexed:
            if (index < 0)
                return std::nullopt;
            result = hid_get_indexed_string(FDevice, index, text, 255);
            break;
        }
        if (result < 0)
            return std::nullopt;
        return QString::fromWCharArray(text);
    }

private:
    hid_device* FDevice;
    std::atomic<bool> FCancelled{false};
};

} // namespace

QString GeneratorTransportSpec() { return qEnvironmentVariable("PYRALO_GENERATOR"); }

std::unique_ptr<IHidTransport> OpenHidTransport(const QString& spec, uint16_t vendorId, uint16_t productId,
                                                int index, int& error) {
    // A socket stands for a single device, so an index other than 0 is answered as not found
    // without trying to connect.
    if (spec.startsWith(QLatin1String("unix:")))
        return index == 0 ? OpenUnixHidTransport(spec.mid(5), error)
                          : (error = mcp2210::E_ERR_NO_SUCH_INDEX, nullptr);
    InitHidapiOnce();
    std::vector<std::string> paths;
    hid_device_info* list = hid_enumerate(vendorId, productId);
    // The path strings belong to the list, so they are copied before it is freed.
    for (hid_device_info* d = list; d; d = d->next)
        paths.emplace_back(d->path);
    hid_free_enumeration(list);
    // With two devices found, 0 and 1 are accepted. The sign is tested first, because a negative
    // index would turn into a huge number in the cast.
    if (index < 0 || static_cast<size_t>(index) >= paths.size()) {
        error = mcp2210::E_ERR_NO_SUCH_INDEX;
        return nullptr;
    }
    hid_device* device = hid_open_path(paths[static_cast<size_t>(index)].c_str());
    if (!device) {
        error = mcp2210::E_ERR_OPEN_DEV_ERROR;
        return nullptr;
    }
    error = mcp2210::E_SUCCESS;
    return std::make_unique<THidapiTransport>(device);
}

std::unique_ptr<IHidTransport> OpenHidDevicePath(const QString& devicePath, int& error) {
    if (devicePath.startsWith(QLatin1String("unix:")))
        return OpenUnixHidTransport(devicePath.mid(5), error);
    InitHidapiOnce();
    // The converted bytes are a temporary that lives until the call returns, which is as long as
    // the pointer is needed.
    hid_device* device = hid_open_path(devicePath.toLocal8Bit().constData());
    if (!device) {
        error = mcp2210::E_ERR_OPEN_DEV_ERROR;
        return nullptr;
    }
    error = mcp2210::E_SUCCESS;
    return std::make_unique<THidapiTransport>(device);
}

} // namespace pyralo
