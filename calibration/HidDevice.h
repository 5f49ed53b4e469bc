// One HID device opened for reports: THidDevice opens a device of its list
// (THidDevices), runs a reader thread that delivers every input report on the
// owner's thread (OnHidData, and to each attached THidDataPort), and writes
// output reports of one identifier byte and 8 data bytes. It disconnects when
// asked, when its path leaves the list at a rescan, when the device fails or is
// pulled (OnReadError, then OnDisconnect), and when it is destroyed; each time
// its reader is stopped and joined before the handle is closed.
#pragma once

#include "HidDevices.h"
#include "HidThread.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace pyralo {

class THidDataPort;

class THidDevice : public QObject {
    Q_OBJECT
public:
    explicit THidDevice(QObject* parent = nullptr);
    ~THidDevice() override;

    // Opens entry deviceIndex (from 1) of its list and starts reading. Raises
    // "Device N is not available." or "Could not connect to device N". Does
    // nothing more than Disconnect when attached to no list.
    virtual void Connect(int deviceIndex);
    // Stops and joins the reader, closes the handle, raises OnDisconnect. Only
    // when connected.
    virtual void Disconnect();
    // Writes one report: the identifier, then the 8 data bytes. True, or raises
    // "The USB device is not connected.", "Unable to write to the USB device.",
    // or "Unable to write all bytes to the USB device." when the device took
    // less than the whole report.
    virtual bool SendData(uint8_t reportId, const THidData& data);
    // Report identifier 0 with the value's 8 bytes, most significant first.
    virtual bool SendInt64(int64_t value);

    bool Connected() const { return FConnected; }
    // Its number in the list (0 when not connected) and path ("" then).
    int DeviceIndex() const { return FDeviceIndex; }
    QString DevicePath() const { return FDevicePath; }
    // The open handle (nullptr when not connected).
    IHidTransport* Handle() const { return FHandle.get(); }
    // The reader is running (it ends with the device or at Disconnect).
    bool Reading() const { return FReadThread && FReadThread->Running(); }

    // Questions to the open device; they raise "The USB device is not
    // connected." when it is not. 0 or "" when it does not answer.
    uint16_t VendorId() const;
    uint16_t ProductId() const;
    uint16_t VersionNumber() const;
    QString ManufacturerString() const;
    QString ProductString() const;
    QString SerialNumberString() const;
    QString IndexedString(uint32_t stringIndex) const;

    THidDevices* HidDevices() const { return FHidDevices; }
    // Detaches from the old list and attaches to the new one (nullptr: none).
    void SetHidDevices(THidDevices* devices);
    // After a rescan: takes its path's new number, or disconnects when it is gone.
    void DeviceListChange();

    void HookHidDataPort(THidDataPort* port);
    void UnhookHidDataPort(THidDataPort* port);
    const QList<THidDataPort*>& HidDataPortList() const { return FHidDataPortList; }

signals:
    void OnDisconnect();
    // One input report, on the owner's thread, in the order the device sent them.
    void OnHidData(uint8_t reportId, const pyralo::THidData& data);
    // The device failed or was pulled while reading; OnDisconnect follows.
    void OnReadError(const QString& message);

private:
    // THidDataPort::SetHidDevice keeps FHidDataPortList.
    friend class THidDataPort;
    void NewHidData(quint64 generation, uint8_t reportId, const THidData& data);
    void ReaderEnded(quint64 generation, const QString& message);
    IHidTransport& OpenHandle() const;
    QString StringOf(THidString which, int index) const;

    THidDevices* FHidDevices = nullptr;
    QList<THidDataPort*> FHidDataPortList;
    bool FConnected = false;
    int FDeviceIndex = 0;
    QString FDevicePath;
    std::unique_ptr<IHidTransport> FHandle;
    std::unique_ptr<THidThread> FReadThread;
    // Tells reports of an earlier connection from those of this one.
    quint64 FGeneration = 0;
};

} // namespace pyralo

Q_DECLARE_METATYPE(pyralo::THidData)
