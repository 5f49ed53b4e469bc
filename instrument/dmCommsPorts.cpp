// The link's port operations: which cable to use, following it as it comes and
// goes, and the list of ports for the port dialog. A port is a device path.
#include "dmComms.h"

#include "FTDI_VCOM.h"
#include "PortList.h"
#include "UdevSerialEnumerator.h"

namespace pyralo {

namespace {

constexpr char CableVendorID[] = "0403";
constexpr char CableProductID[] = "6015";

} // namespace

void TCommsData::UseSerialDeviceEnumerator(std::unique_ptr<ISerialDeviceEnumerator> Enumerator) {
    delete FFTDIDetector;
    FFTDIDetector = new TFTDI_VCOM(std::move(Enumerator), this);
    FFTDIDetector->OnArrival = [this](QObject* Sender) { FTDIDetectorArrival(Sender); };
    FFTDIDetector->OnRemove = [this](QObject* Sender) { FTDIDetectorRemove(Sender); };
    // Setting the identifiers scans; a cable present now is selected at once.
    FFTDIDetector->SetVendorID(QString::fromLatin1(CableVendorID));
    FFTDIDetector->SetProductID(QString::fromLatin1(CableProductID));
}

TFTDI_VCOM& TCommsData::FTDIDetector() {
    if (!FFTDIDetector)
        UseSerialDeviceEnumerator(std::make_unique<TUdevSerialEnumerator>());
    return *FFTDIDetector;
}

void TCommsData::FindCable() {
    FPortName.clear();
    FTDIDetectorArrival(this);
}

void TCommsData::FTDIDetectorArrival(QObject*) {
    const TFTDI_VCOM& detector = FTDIDetector();
    if (ConnectionState != csDisconnected || detector.Count() <= 0)
        return;
    const QString oldPort = FPortName;
    FPortName = detector.ComArray().first();
    if (FPortName != oldPort && OnCableAttached)
        OnCableAttached(this);
}

void TCommsData::FTDIDetectorRemove(QObject*) {
    if (FPortName.isEmpty())
        return;
    if (FTDIDetector().ComArray().contains(FPortName))
        return;
    // The port stays open here; whoever handles the event disconnects.
    FPortName.clear();
    if (OnCableDetached)
        OnCableDetached(this);
}

void TCommsData::FillAvailableComPortsList(QStringList& Strings, int& CurrentIndex) {
    Strings = AvailableSerialPorts();
    // Cables the detector found are ports too, even where the system's port list
    // leaves them out (a pseudo-terminal standing in for the cable).
    for (const QString& cable : FTDIDetector().ComArray())
        if (!Strings.contains(cable))
            Strings.append(cable);
    CurrentIndex = FPortName.isEmpty() ? -1 : static_cast<int>(Strings.indexOf(FPortName));
}

} // namespace pyralo
