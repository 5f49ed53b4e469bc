// The data of one HID report (8 bytes) with typed views, attached to a
// THidDevice: input reports are copied in (unless AcceptUSBData is off) and
// SendData writes it out with report identifier 0. Multi-byte views read the
// bytes most significant first; AsBit[i] is bit i of AsInt64, so bit 0 is the
// lowest bit of byte 7. A view read out of its index range gives 0; a write out
// of range changes nothing.
#pragma once

#include "HidThread.h"

#include <QObject>

#include <cstdint>

namespace pyralo {

class THidDevice;

class THidDataPort : public QObject {
    Q_OBJECT
public:
    explicit THidDataPort(QObject* parent = nullptr);
    ~THidDataPort() override;

    THidDevice* HidDevice() const { return FHidDevice; }
    // Detaches from the old device and attaches to the new one (nullptr: none).
    void SetHidDevice(THidDevice* device);
    // Writes the data with report identifier 0 through the device; raises
    // "There is no THidDevice connected to the THidDataPort." without one, and
    // the device's errors.
    virtual bool SendData();

    bool AcceptUSBData() const { return FAcceptUSBData; }
    void SetAcceptUSBData(bool accept) { FAcceptUSBData = accept; }

    const THidData& AsHidData() const { return FData; }
    void SetAsHidData(const THidData& data) { FData = data; }
    int64_t AsInt64() const;
    void SetAsInt64(int64_t value);
    int32_t AsLongInt(int index) const;
    void SetAsLongInt(int index, int32_t value);
    int16_t AsSmallInt(int index) const;
    void SetAsSmallInt(int index, int16_t value);
    int8_t AsShortInt(int index) const;
    void SetAsShortInt(int index, int8_t value);
    uint8_t AsByte(int index) const;
    void SetAsByte(int index, uint8_t value);
    bool AsBit(int index) const;
    void SetAsBit(int index, bool value);

    // From the device, on its owner's thread.
    void NewHidData(const THidData& data);

signals:
    // New input data was copied in.
    void OnHidData();

private:
    // Bytes [first, first + count) as one big-endian number.
    uint64_t Field(size_t first, size_t count) const;
    void SetField(size_t first, size_t count, uint64_t value);

    THidData FData{};
    THidDevice* FHidDevice = nullptr;
    bool FAcceptUSBData = true;
};

} // namespace pyralo
