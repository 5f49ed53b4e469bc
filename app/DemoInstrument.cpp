/*
 * Runs the simulated instrument and presents it to the cable watch as a serial device. The
 * constructor loads a state and starts the simulator; the enumerator then asks it on each call
 * whether it is running, so stopping it makes the cable vanish from the next listing.
 */
#include "DemoInstrument.h"

#include "InstrumentState.h"
#include "SimulatedInstrument.h"

#include <QFile>

namespace pyralo {

namespace {

constexpr char BuiltInState[] = ":/pyralo/demo-state.json";

} // namespace

TSerialDeviceInfo InstrumentCable(const QString& devicePath) {
    return {devicePath, QStringLiteral("0403"), QStringLiteral("6015")};
}

TDemoInstrument::TDemoInstrument(const QString& stateFile) {
    const QString path = stateFile.isEmpty() ? QString::fromLatin1(BuiltInState) : stateFile;
    // Only the built-in state may be absent and give way to the defaults; a state file named by
    // the caller goes to the loader even when it does not exist.
    TInstrumentState state = (stateFile.isEmpty() && !QFile::exists(path)) ? TInstrumentState::defaults()
                                                                           : loadInstrumentState(path);
    FInstrument = std::make_unique<TSimulatedInstrument>(std::move(state));
    FInstrument->start();
}

TDemoInstrument::~TDemoInstrument() = default;

QString TDemoInstrument::DevicePath() const { return FInstrument->devicePath(); }

std::unique_ptr<ISerialDeviceEnumerator> TDemoInstrument::CableEnumerator() {
    return std::make_unique<TListedSerialEnumerator>([this] {
        QList<TSerialDeviceInfo> devices;
        if (FInstrument->isRunning())
            devices.append(InstrumentCable(FInstrument->devicePath()));
        return devices;
    });
}

} // namespace pyralo
