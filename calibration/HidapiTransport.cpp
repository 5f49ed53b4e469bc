#include "HidTransport.h"

#include "Mcp2210Codes.h"

#include <hidapi.h>

#include <mutex>
#include <vector>

namespace pyralo {

namespace {

void InitHidapiOnce() {
    static std::once_flag once;
    std::call_once(once, [] { hid_init(); });
}

class THidapiTransport : public IHidTransport {
public:
    explicit THidapiTransport(hid_device* device) : FDevice(device) {}
    ~THidapiTransport() override { hid_close(FDevice); }

    int Write(const THidReport& report) override {
        // The bridge uses no report numbers: a leading 0 byte, then the 64 bytes.
        unsigned char buffer[HidReportSize + 1] = {0};
        std::copy(report.begin(), report.end(), buffer + 1);
        const int n = hid_write(FDevice, buffer, sizeof buffer);
        return n < 0 ? -1 : std::max(0, n - 1);
    }

    int Read(THidReport& report, int timeoutMs) override {
        return hid_read_timeout(FDevice, report.data(), report.size(), timeoutMs);
    }

private:
    hid_device* FDevice;
};

} // namespace

QString GeneratorTransportSpec() { return qEnvironmentVariable("PYRALO_GENERATOR"); }

std::unique_ptr<IHidTransport> OpenHidTransport(const QString& spec, uint16_t vendorId, uint16_t productId,
                                                int index, int& error) {
    if (spec.startsWith(QLatin1String("unix:")))
        return index == 0 ? OpenUnixHidTransport(spec.mid(5), error)
                          : (error = mcp2210::E_ERR_NO_SUCH_INDEX, nullptr);
    InitHidapiOnce();
    std::vector<std::string> paths;
    hid_device_info* list = hid_enumerate(vendorId, productId);
    for (hid_device_info* d = list; d; d = d->next)
        paths.emplace_back(d->path);
    hid_free_enumeration(list);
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

} // namespace pyralo
