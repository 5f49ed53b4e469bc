#include "LineReader.h"

#include "LineWriter.h"

#include <algorithm>

namespace pyralo {

void TLineReader::received(const uint8_t* data, size_t size) {
    if (FPaced) {
        // The line carries one byte after another: this chunk ends after the last.
        FLineFreeNs = std::max(TLineWriter::nowNs(), FLineFreeNs) + TLineWriter::lineTimeNs(size);
        FArrivalNs = FLineFreeNs;
    }
    struct TReset {
        int64_t& Value;
        ~TReset() { Value = 0; }
    } reset{FArrivalNs};
    if (OnBytes)
        OnBytes(std::span<const uint8_t>(data, size));
}

} // namespace pyralo
