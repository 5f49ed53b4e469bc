// Feeds arbitrary text to the S-record reader. It must never crash or read out
// of bounds, and it either refuses the image with a reason or gives a used range
// inside the 1 MiB map with FF everywhere outside it.
#include "FlashImage.h"

#include <cstdlib>

using namespace pyralo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TFlashImage image;
    image.ReadHexBytes(std::span<const uint8_t>(data, size));
    if (image.MapError()) {
        if (image.MapErrorReason().empty())
            std::abort();
        return 0;
    }
    const uint32_t first = image.FirstUsedAddress();
    const uint32_t last = image.LastUsedAddress();
    if (first > last || last >= MAXRAM)
        std::abort();
    if ((first > 0 && image.GetMemory(first - 1) != 0xFF) || (last + 1 < MAXRAM && image.GetMemory(last + 1) != 0xFF))
        std::abort();
    (void)image.Checksum();
    return 0;
}
