// The identity file a simulated HID device leaves beside its socket.
#include "HidTransport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto identity = pyralo::ParseUnixHidIdentity(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (identity)
        for (const auto& [index, text] : identity->Indexed)
            if (index < 0 || index > 255 || text.contains(QLatin1Char('\n')))
                __builtin_trap();
    return 0;
}
