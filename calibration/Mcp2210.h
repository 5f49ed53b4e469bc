// Our own MCP2210 layer: the chip's HID commands behind the operations the
// generator needs, with the vendor library's error codes as results (0 success,
// negative failure; see Mcp2210Codes.h). Every chip detail lives here.
#pragma once

#include "HidTransport.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

namespace pyralo {

// Chip settings (RAM): pin designations (0 GPIO, 1 chip select, 2 dedicated),
// default pin outputs and directions (bit n = GPn; direction 1 = input).
struct TMcp2210GpioConfig {
    std::array<uint8_t, 9> PinDesignation{};
    uint16_t DefaultOutput = 0;
    uint16_t DefaultDirection = 0;
    bool RemoteWakeUp = false;
    uint8_t InterruptMode = 0;
    bool SpiBusRelease = false;
    uint8_t AccessControl = 0; // written back as read
};

struct TMcp2210SpiSettings {
    uint32_t BitRate = 0;
    uint16_t IdleChipSelect = 0;
    uint16_t ActiveChipSelect = 0;
    uint16_t ChipSelectToData = 0; // units of 100 us
    uint16_t DataToChipSelect = 0;
    uint16_t DataToData = 0;
    uint16_t BytesPerTransaction = 0;
    uint8_t Mode = 0;
    bool operator==(const TMcp2210SpiSettings&) const = default;
};

class TMcp2210 {
public:
    explicit TMcp2210(std::unique_ptr<IHidTransport> transport);

    // Wait for each answer; a bridge that says nothing within it gives -110.
    void SetReplyTimeout(int milliseconds) { FReplyTimeoutMs = milliseconds; }

    int GetGpioConfig(TMcp2210GpioConfig& config);
    int SetGpioConfig(const TMcp2210GpioConfig& config);
    int GetSpiSettings(TMcp2210SpiSettings& settings);
    int SetSpiSettings(const TMcp2210SpiSettings& settings);
    // Sets all SPI settings, then transfers size bytes.
    int XferSpiDataEx(const uint8_t* tx, uint8_t* rx, uint32_t& bitRate, uint32_t& size, uint32_t chipSelectMask,
                      uint32_t idleChipSelect, uint32_t activeChipSelect, uint32_t chipSelectToData,
                      uint32_t dataToChipSelect, uint32_t dataToData, uint8_t mode);
    // Transfers size bytes with the settings in force; a bit rate or chip-select
    // mask of 0 keeps the one in force. The transaction length becomes size.
    int XferSpiData(const uint8_t* tx, uint8_t* rx, uint32_t& bitRate, uint32_t& size, uint32_t chipSelectMask);
    int GetGpioPinVal(uint32_t& value);
    int SetGpioPinVal(uint32_t value, uint32_t& result);

private:
    // Sends request, reads the answer: 0, -111 (short write, I/O), -110 (no answer), -201 (wrong echo).
    int Exchange(const THidReport& request, THidReport& answer);
    int Transfer(const uint8_t* tx, uint8_t* rx, uint32_t size);

    std::unique_ptr<IHidTransport> FTransport;
    int FReplyTimeoutMs = 1000;
};

// Opens device index with the given identity through the transport spec
// (GeneratorTransportSpec()). nullptr on failure with error set.
std::unique_ptr<TMcp2210> Mcp2210_OpenByIndex(const QString& spec, uint16_t vendorId, uint16_t productId, int index,
                                              int& error);

} // namespace pyralo
