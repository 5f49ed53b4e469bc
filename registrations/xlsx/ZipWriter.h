// A ZIP archive written front to back, as an .xlsx package needs it: small entries
// given whole, large ones streamed through TDeflatePipeline. Each local header is
// written first and its checksum and sizes filled in when the entry ends, so the
// archive has no data descriptors. Sizes past 4 GB (ZIP64) are refused.
#pragma once

#include "DeflatePipeline.h"
#include "FileOutput.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pyralo {

class TZipWriter {
public:
    explicit TZipWriter(TFileOutput& out) : FOut(out) {}

    void addEntry(const std::string& name, std::string_view content);

    // Streams one entry: beginEntry, any number of write()/buffer() hand-overs, endEntry.
    void beginEntry(const std::string& name);
    // The caller appends to the buffer and calls flushIfFull() now and then.
    std::string& buffer() { return FBuffer; }
    void flushIfFull() {
        if (FBuffer.size() >= FlushSize)
            FPipeline->push(FBuffer);
    }
    void endEntry();

    // Writes the central directory; the archive is complete after it.
    void finish();

    static constexpr size_t FlushSize = 1 << 20;

private:
    struct TEntry {
        std::string name;
        uint32_t crc = 0;
        uint64_t compressedSize = 0;
        uint64_t size = 0;
        uint64_t headerOffset = 0;
    };
    void writeLocalHeader(TEntry& entry);
    void completeEntry(const TEntry& entry);

    TFileOutput& FOut;
    std::vector<TEntry> FEntries;
    std::unique_ptr<TDeflatePipeline> FPipeline;
    std::string FBuffer;
};

} // namespace pyralo
