/*
 * Owns one open connection to a HID device: the transport handle and the thread that reads from
 * it. Connect opens a device by its number in the attached list and starts the reader, whose
 * reports go first to the signal and then to the attached ports. Every connection gets a new
 * generation number, so callbacks left over from an earlier one are ignored. A read error, or the
 * device vanishing from the list, ends the connection through Disconnect, which is also the way to
 * close it by hand.
 */
#include "HidDevice.h"

#include "HidDataPort.h"

namespace pyralo {

namespace {

QString NotConnected() { return QStringLiteral("The USB device is not connected."); }

} // namespace

// Registering the type lets reports travel through queued signal connections.
THidDevice::THidDevice(QObject* parent) : QObject(parent) { qRegisterMetaType<pyralo::THidData>(); }

THidDevice::~THidDevice() {
    // Quietly: whoever listens may be going away too.
    blockSignals(true);
    Disconnect();
    SetHidDevices(nullptr);
    // A copy is walked because each SetHidDevice(nullptr) removes its port from the member list.
    const QList<THidDataPort*> ports = FHidDataPortList;
    for (THidDataPort* port : ports)
        port->SetHidDevice(nullptr);
}

// Any existing connection is closed first, even if the new one then fails. Device numbers start at
// 1. Without a device list the call returns quietly and the device stays disconnected, so callers
// must not take a normal return as proof of a connection.
void THidDevice::Connect(int deviceIndex) {
    Disconnect();
    if (!FHidDevices)
        return;
    if (deviceIndex < 1 || deviceIndex > FHidDevices->NumberOfHidDevices())
        throw EUSBException(QStringLiteral("Device %1 is not available.").arg(deviceIndex));
    const QString path = FHidDevices->DevicePath(deviceIndex);
    int error = 0;
    std::unique_ptr<IHidTransport> handle = FHidDevices->Opener()(path, error);
    if (!handle)
        throw EUSBException(QStringLiteral("Could not connect to device %1").arg(deviceIndex));
    // Members change only after the open succeeded, so a failed attempt leaves the disconnected
    // state intact. The reader holds a reference to the handle, which therefore has to outlive it.
    FHandle = std::move(handle);
    FDeviceIndex = deviceIndex;
    FDevicePath = path;
    // Captured by value in both callbacks, to be compared with the current number when they are
    // handled.
    const quint64 generation = ++FGeneration;
    FReadThread = std::make_unique<THidThread>(
        *FHandle, this,
        [this, generation](uint8_t reportId, const THidData& data) { NewHidData(generation, reportId, data); },
        [this, generation](const QString& message) { ReaderEnded(generation, message); });
    // Set before the reader starts, because NewHidData and ReaderEnded drop whatever arrives while
    // this is false.
    FConnected = true;
    FReadThread->Start();
}

void THidDevice::Disconnect() {
    if (!FConnected)
        return;
    // The reader goes first: it must not be inside a read on the handle we close.
    FReadThread->GoAway();
    // Waits until the reader has finished; only then may the thread object and the handle it uses
    // be destroyed.
    FReadThread->Join();
    FReadThread.reset();
    FHandle.reset();
    FDevicePath.clear();
    FDeviceIndex = 0;
    FConnected = false;
    // Sent last, when the state is fully cleared, so a slot sees a disconnected device and may
    // connect again.
    emit OnDisconnect();
}

bool THidDevice::SendData(uint8_t reportId, const THidData& data) {
    if (!FConnected)
        throw EUSBException(NotConnected());
    // The identifier takes the first byte and the data follows from byte 1, so the report is one
    // byte longer than the data.
    std::array<uint8_t, HidDeviceReportSize> report{};
    report[0] = reportId;
    std::copy(data.begin(), data.end(), report.begin() + 1);
    const int written = FHandle->WriteReport(report.data(), report.size());
    if (written < 0)
        throw EUSBException(QStringLiteral("Unable to write to the USB device."));
    // A report cut short is not the report the device was sent.
    if (written < static_cast<int>(report.size()))
        throw EUSBException(QStringLiteral("Unable to write all bytes to the USB device."));
    return true;
}

bool THidDevice::SendInt64(int64_t value) {
    THidData data{};
    const auto bits = static_cast<uint64_t>(value);
    // Most significant byte first, matching the ports' AsInt64: the value 1 puts 1 in byte 7 and 0
    // in the others.
    for (size_t i = 0; i < HidDataSize; ++i)
        data[i] = static_cast<uint8_t>(bits >> (8 * (HidDataSize - 1 - i)));
    return SendData(0, data);
}

// The common gate for the identifier and string queries: it raises an error when disconnected, so
// the handle is never dereferenced while null.
IHidTransport& THidDevice::OpenHandle() const {
    if (!FConnected)
        throw EUSBException(NotConnected());
    return *FHandle;
}

uint16_t THidDevice::VendorId() const {
    const auto attributes = OpenHandle().Attributes();
    // 0 stands for attributes that could not be had; being disconnected raises an error instead.
    return attributes ? attributes->VendorId : 0;
}

uint16_t THidDevice::ProductId() const {
    const auto attributes = OpenHandle().Attributes();
    return attributes ? attributes->ProductId : 0;
}

uint16_t THidDevice::VersionNumber() const {
    const auto attributes = OpenHandle().Attributes();
    return attributes ? attributes->VersionNumber : 0;
}

QString THidDevice::StringOf(THidString which, int index) const {
    // A string the device does not supply becomes an empty one, and a longer one is cut to the
    // maximum length.
    return OpenHandle().String(which, index).value_or(QString()).left(HidMaxStringLength);
}

QString THidDevice::ManufacturerString() const { return StringOf(THidString::Manufacturer, 0); }
QString THidDevice::ProductString() const { return StringOf(THidString::Product, 0); }
QString THidDevice::SerialNumberString() const { return StringOf(THidString::SerialNumber, 0); }
QString THidDevice::IndexedString(uint32_t stringIndex) const {
    return StringOf(THidString::Indexed, StringIndexOf(stringIndex));
}

void THidDevice::SetHidDevices(THidDevices* devices) {
    if (devices == FHidDevices)
        return;
    if (FHidDevices)
        FHidDevices->FHidDeviceList.removeAll(this);
    FHidDevices = devices;
    if (FHidDevices)
        FHidDevices->FHidDeviceList.append(this);
}

// Numbers can shift when the list changes, so the connection is recognised by its path. If device
// 1 is unplugged, an open device 2 may become number 1: only the number is updated and the reader
// keeps running. A path no longer listed means the device is gone.
void THidDevice::DeviceListChange() {
    if (!FConnected || !FHidDevices)
        return;
    for (int nr = 1; nr <= FHidDevices->NumberOfHidDevices(); ++nr)
        if (FHidDevices->DevicePath(nr) == FDevicePath) {
            FDeviceIndex = nr;
            return;
        }
    Disconnect();
}

void THidDevice::HookHidDataPort(THidDataPort* port) {
    if (port)
        port->SetHidDevice(this);
}

void THidDevice::UnhookHidDataPort(THidDataPort* port) {
    // A port that has since moved to another device is left attached there.
    if (port && port->HidDevice() == this)
        port->SetHidDevice(nullptr);
}

void THidDevice::NewHidData(quint64 generation, uint8_t reportId, const THidData& data) {
    // A report read just before a disconnect may still be queued: it belongs to
    // a connection that is over.
    if (!FConnected || generation != FGeneration)
        return;
    emit OnHidData(reportId, data);
    // Slots may detach ports, disconnect or reconnect during delivery. The copy keeps the loop
    // valid, and the checks before each port skip those that have left and stop delivery once the
    // connection has changed.
    const QList<THidDataPort*> ports = FHidDataPortList;
    for (THidDataPort* port : ports)
        if (FConnected && generation == FGeneration && FHidDataPortList.contains(port))
            port->NewHidData(data);
}

void THidDevice::ReaderEnded(quint64 generation, const QString& message) {
    if (!FConnected || generation != FGeneration)
        return;
    // The error is reported before the disconnect, so listeners get the reason ahead of
    // OnDisconnect, while the device number and path are still set.
    emit OnReadError(message);
    Disconnect();
}

} // namespace pyralo
