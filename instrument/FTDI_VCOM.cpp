/*
 * Keeps two views of the serial devices: the paths of all that were present, used to notice a
 * change, and the matching cables, used to decide whether an event is raised. A monitor report or
 * a moved poll stamp leads to CheckForDeviceChanges, which compares paths and calls DeviceRemoved
 * or DeviceArrived. Those scan again through VID_PID_match and getCom, so Count and ComArray are
 * refreshed before a handler runs.
 */
#include "FTDI_VCOM.h"

#include "UdevSerialEnumerator.h"

#include <QLoggingCategory>

#include <exception>

namespace pyralo {

namespace {

// Which interfaces were seen is for a developer (QT_LOGGING_RULES="pyralo.cablewatch.debug=true"),
// not for every start; what went wrong is always told.
Q_LOGGING_CATEGORY(lcCableWatch, "pyralo.cablewatch", QtInfoMsg)

constexpr int DefaultPollIntervalMs = 1000;

} // namespace

TFTDI_VCOM::TFTDI_VCOM(QObject* parent)
    : TFTDI_VCOM(std::make_unique<TUdevSerialEnumerator>(), parent)
{
}

TFTDI_VCOM::TFTDI_VCOM(std::unique_ptr<ISerialDeviceEnumerator> enumerator, QObject* parent)
    : QObject(parent)
    , FEnumerator(std::move(enumerator))
{
    // Devices present at start are no change.
    if (const auto devices = FEnumerator->Enumerate())
        RememberDevices(*devices);

    FPollTimer.setInterval(DefaultPollIntervalMs);
    connect(&FPollTimer, &QTimer::timeout, this, &TFTDI_VCOM::PollForDeviceChanges);
    // Without a udev daemon (containers) no reports arrive: rescan instead, but only
    // as far as needed to see that nothing changed.
    if (!FEnumerator->Watch([this] { CheckForDeviceChanges(); })) {
        FLastStamp = FEnumerator->ChangeStamp();
        FPollTimer.start();
    }
}

TFTDI_VCOM::~TFTDI_VCOM() = default;

// Each VID_PID_match call is a fresh scan. The first one stores the new count, so the second no
// longer sees a change and reports plain presence. While the other identifier is empty no scan
// takes place and OnRemove is raised.
void TFTDI_VCOM::SetVendorID(const QString& value)
{
    FGetVID = value.toLower();
    if (VID_PID_match() && OnArrival)
        OnArrival(this);
    if (!VID_PID_match() && OnRemove)
        OnRemove(this);
}

void TFTDI_VCOM::SetProductID(const QString& value)
{
    FGetPID = value.toLower();
    if (VID_PID_match() && OnArrival)
        OnArrival(this);
    if (!VID_PID_match() && OnRemove)
        OnRemove(this);
}

bool TFTDI_VCOM::VID_PID_match()
{
    return !FGetVID.isEmpty() && !FGetPID.isEmpty() && getCom();
}

bool TFTDI_VCOM::getCom()
{
    // Kept because the count is rebuilt from zero, and the comparison at the end needs the
    // previous one.
    const int oldCount = FCount;
    FCount = 0;
    FComArray.clear();

    const auto devices = FEnumerator->Enumerate();
    if (!devices)
        return false;
    RememberDevices(*devices);

    bool result = false;
    for (const TSerialDeviceInfo& device : *devices) {
        // Without this, an identifier still empty would match devices that have no vendor.
        if (device.vendorId.isEmpty())
            continue;
        qCDebug(lcCableWatch).noquote() << "interface for VID=" + device.vendorId + " PID=" + device.productId
                                               + " at " + device.devicePath;
        if (device.vendorId.compare(FGetVID, Qt::CaseInsensitive) == 0
            && device.productId.compare(FGetPID, Qt::CaseInsensitive) == 0) {
            // A match without a device path makes the scan true but is not counted, as there is no
            // port to open.
            result = true;
            if (!device.devicePath.isEmpty()) {
                FComArray.append(device.devicePath);
                ++FCount;
            }
        }
    }
    // A drop in the count must reach OnRemove even when no cable is left.
    if (FCount != oldCount)
        result = true;
    return result;
}

void TFTDI_VCOM::DeviceArrived()
{
    if (VID_PID_match() && OnArrival)
        OnArrival(this);
}

// With the last cable unplugged the count goes from 1 to 0, so the scan is true and OnRemove runs.
// Removing some other device while no cable was counted raises nothing.
void TFTDI_VCOM::DeviceRemoved()
{
    if (VID_PID_match() && OnRemove)
        OnRemove(this);
}

void TFTDI_VCOM::CheckForDeviceChanges()
{
    try {
        const auto devices = FEnumerator->Enumerate();
        if (!devices)
            return;
        QStringList present;
        for (const TSerialDeviceInfo& device : *devices)
            present.append(device.devicePath);
        bool arrived = false;
        for (const QString& path : present)
            arrived = arrived || !FKnownDevices.contains(path);
        bool removed = false;
        for (const QString& path : FKnownDevices)
            removed = removed || !present.contains(path);
        // Stored before the handlers run, so an exception from them does not make the same change
        // turn up again at the next check.
        FKnownDevices = present;

        // A device swapped within one rescan counts as a removal and an arrival.
        if (removed)
            DeviceRemoved();
        if (arrived)
            DeviceArrived();
    } catch (const std::exception& error) {
        ReportError(QString::fromUtf8(error.what()));
    } catch (...) {
        ReportError(QStringLiteral("Unknown error while handling a serial device change"));
    }
}

void TFTDI_VCOM::PollForDeviceChanges()
{
    std::optional<QByteArray> stamp = FEnumerator->ChangeStamp();
    // A missing stamp never counts as unchanged, even after another missing one; the devices are
    // then enumerated at every tick.
    if (stamp && stamp == FLastStamp)
        return;
    // The stamp was read before the enumeration, so a change during the scan moves it again and
    // the next tick catches it.
    FLastStamp = std::move(stamp);
    CheckForDeviceChanges();
}

void TFTDI_VCOM::RememberDevices(const QList<TSerialDeviceInfo>& devices)
{
    FKnownDevices.clear();
    for (const TSerialDeviceInfo& device : devices)
        FKnownDevices.append(device.devicePath);
}

void TFTDI_VCOM::ReportError(const QString& message) const
{
    if (OnError)
        OnError(message);
    else
        qCWarning(lcCableWatch).noquote() << message;
}

} // namespace pyralo
