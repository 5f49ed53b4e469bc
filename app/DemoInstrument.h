// Demo mode: a simulated instrument on a pseudo-terminal that the cable watch sees
// as the instrument's cable, through the same enumerator interface as real devices.
#pragma once

#include "SerialDeviceEnumerator.h"

#include <QString>

#include <functional>
#include <memory>

namespace pyralo {

class TSimulatedInstrument;

// Serial devices from a function instead of the system; reports no changes by
// itself, so the cable watch polls it.
class TListedSerialEnumerator : public ISerialDeviceEnumerator {
public:
    using TProvider = std::function<QList<TSerialDeviceInfo>()>;
    explicit TListedSerialEnumerator(TProvider provider) : FProvider(std::move(provider)) {}
    std::optional<QList<TSerialDeviceInfo>> Enumerate() override { return FProvider(); }
    bool Watch(std::function<void()>) override { return false; }

private:
    TProvider FProvider;
};

// The identity the cable watch looks for.
TSerialDeviceInfo InstrumentCable(const QString& devicePath);

class TDemoInstrument {
public:
    // Loads the state file (the built-in demo state when empty) and starts the
    // simulator. Throws when either fails.
    explicit TDemoInstrument(const QString& stateFile = QString());
    ~TDemoInstrument();
    TDemoInstrument(const TDemoInstrument&) = delete;
    TDemoInstrument& operator=(const TDemoInstrument&) = delete;

    TSimulatedInstrument& Instrument() { return *FInstrument; }
    QString DevicePath() const;
    // An enumerator that shows the simulator as an attached cable while it runs.
    // It refers to this object, which must outlive it.
    std::unique_ptr<ISerialDeviceEnumerator> CableEnumerator();

private:
    std::unique_ptr<TSimulatedInstrument> FInstrument;
};

} // namespace pyralo
