// Loads arbitrary JSON as the simulator's instrument state: bad values must be
// refused with their path, never crash or overflow the simulator.
#include "InstrumentState.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace pyralo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!document.isObject())
        return 0;
    try {
        const TInstrumentState state = instrumentStateFromJson(document.object());
        (void)state;
    } catch (const EStateError&) {
    }
    return 0;
}
