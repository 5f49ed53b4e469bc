// Feeds arbitrary text to the S-record reader. It must never crash or read out
// of bounds, and it either refuses the image with a reason or gives a used range
// inside the 1 MiB map with FF everywhere outside it. Files are read piece by
// piece: the same text handed over in small uneven pieces (the sizes taken from
// the text itself) must give the same verdict, reason, range and checksum.
#include "FlashImage.h"

#include <algorithm>
#include <cstdlib>

using namespace pyralo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TFlashImage image;
    static TFlashImage pieces;
    image.ReadHexBytes(std::span<const uint8_t>(data, size));

    size_t given = 0;
    pieces.ReadHexText([&](uint8_t* buffer, size_t room) {
        const size_t want = given < size ? 1 + data[given] % 7 : 0;
        const size_t n = std::min({room, want, size - given});
        std::copy_n(data + given, n, buffer);
        given += n;
        return n;
    });
    if (pieces.MapError() != image.MapError() || pieces.MapErrorReason() != image.MapErrorReason() ||
        pieces.FirstUsedAddress() != image.FirstUsedAddress() ||
        pieces.LastUsedAddress() != image.LastUsedAddress() ||
        (!image.MapError() && pieces.Checksum() != image.Checksum()))
        std::abort();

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
