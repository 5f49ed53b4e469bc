/*
 * Keeps one report's bytes and lets callers read or change them as numbers of several widths, all
 * over the same buffer. Input arrives through NewHidData, which replaces the buffer and then
 * signals; SendData passes the same buffer to the attached device. Attaching and detaching go
 * through SetHidDevice, which keeps the port's pointer and the device's port list in agreement.
 */
#include "HidDataPort.h"

#include "HidDevice.h"

namespace pyralo {

THidDataPort::THidDataPort(QObject* parent) : QObject(parent) {}

// Leaves the device's list, so the device never delivers to a destroyed port.
THidDataPort::~THidDataPort() { SetHidDevice(nullptr); }

// The early return also keeps a port from being listed twice in the same device.
void THidDataPort::SetHidDevice(THidDevice* device) {
    if (device == FHidDevice)
        return;
    if (FHidDevice)
        FHidDevice->FHidDataPortList.removeAll(this);
    FHidDevice = device;
    if (FHidDevice)
        FHidDevice->FHidDataPortList.append(this);
}

bool THidDataPort::SendData() {
    if (!FHidDevice)
        throw EUSBException(QStringLiteral("There is no THidDevice connected to the THidDataPort."));
    return FHidDevice->SendData(0, FData);
}

void THidDataPort::NewHidData(const THidData& data) {
    if (!FAcceptUSBData)
        return;
    // Stored before the signal, so a directly connected slot already reads the new report through
    // the views. Values set for sending but not yet sent are overwritten here.
    FData = data;
    emit OnHidData();
}

// Each step shifts the earlier bytes up by eight bits: bytes 1 and 2 give 1 * 256 + 2 = 258. The
// caller keeps first + count within 8.
uint64_t THidDataPort::Field(size_t first, size_t count) const {
    uint64_t value = 0;
    for (size_t i = first; i < first + count; ++i)
        value = (value << 8) | FData[i];
    return value;
}

void THidDataPort::SetField(size_t first, size_t count, uint64_t value) {
    // Runs from the last byte down to first, taking the lowest eight bits each time. The test
    // comes before the decrement, so the unsigned index stops correctly even when first is 0.
    // Example: SetAsSmallInt(1, 258) puts 2 in byte 3, then 1 in byte 2.
    for (size_t i = first + count; i-- > first;) {
        FData[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

int64_t THidDataPort::AsInt64() const { return static_cast<int64_t>(Field(0, 8)); }
void THidDataPort::SetAsInt64(int64_t value) { SetField(0, 8, static_cast<uint64_t>(value)); }

int32_t THidDataPort::AsLongInt(int index) const {
    if (index < 0 || index > 1)
        return 0;
    // Goes through the unsigned type of the same width, so the top bit of the field becomes the
    // sign.
    return static_cast<int32_t>(static_cast<uint32_t>(Field(4 * static_cast<size_t>(index), 4)));
}
void THidDataPort::SetAsLongInt(int index, int32_t value) {
    if (index >= 0 && index <= 1)
        SetField(4 * static_cast<size_t>(index), 4, static_cast<uint32_t>(value));
}

int16_t THidDataPort::AsSmallInt(int index) const {
    if (index < 0 || index > 3)
        return 0;
    return static_cast<int16_t>(static_cast<uint16_t>(Field(2 * static_cast<size_t>(index), 2)));
}
void THidDataPort::SetAsSmallInt(int index, int16_t value) {
    if (index >= 0 && index <= 3)
        SetField(2 * static_cast<size_t>(index), 2, static_cast<uint16_t>(value));
}

int8_t THidDataPort::AsShortInt(int index) const {
    return index < 0 || index > 7 ? 0 : static_cast<int8_t>(FData[static_cast<size_t>(index)]);
}
void THidDataPort::SetAsShortInt(int index, int8_t value) {
    if (index >= 0 && index <= 7)
        FData[static_cast<size_t>(index)] = static_cast<uint8_t>(value);
}

uint8_t THidDataPort::AsByte(int index) const {
    return index < 0 || index > 7 ? 0 : FData[static_cast<size_t>(index)];
}
void THidDataPort::SetAsByte(int index, uint8_t value) {
    if (index >= 0 && index <= 7)
        FData[static_cast<size_t>(index)] = value;
}

bool THidDataPort::AsBit(int index) const {
    if (index < 0 || index > 63)
        return false;
    // Bytes count down while bits count up: bit 10 lies in byte 7 - 1 = 6, at position 2.
    return (FData[7 - static_cast<size_t>(index / 8)] >> (index % 8)) & 1;
}
void THidDataPort::SetAsBit(int index, bool value) {
    if (index < 0 || index > 63)
        return;
    uint8_t& byte = FData[7 - static_cast<size_t>(index / 8)];
    const auto mask = static_cast<uint8_t>(1u << (index % 8));
    // Only the masked bit changes; the other seven bits of the byte are kept.
    byte = value ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

} // namespace pyralo
