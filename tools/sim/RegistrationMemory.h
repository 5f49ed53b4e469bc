// The instrument's registration memory as the readout commands serve it: one item
// per block (tag byte + data). Generated registrations are described by their
// parameters and their records computed on demand, so a year of one-minute steps
// on all eight channels costs a few bytes until it is read.
#pragma once

#include "QvTypes.h"

#include <cstdint>
#include <variant>
#include <vector>

namespace pyralo {

enum class TWaveShape { Sine, Ramp, Constant, Noise };

// Records of a generated registration: time step after time step, one record per
// channel of the low byte of the mask in ascending bit order. Measuring channels
// get Min <= Avg <= Max in hundredths; the pulse channel a growing Integral.
struct TGeneratedRecords {
    TWaveShape Shape = TWaveShape::Sine;
    uint32_t Steps = 0;
    uint64_t Seed = 1;
};

struct TMemoryRegistration {
    TRegistrationHeader Header{};
    std::variant<std::vector<TSampleData>, TGeneratedRecords> Records;

    uint64_t recordCount() const;
    TSampleData record(uint64_t index) const;
};

// An item served exactly as given (odd sequences for the host's tests).
using TRawItem = std::vector<uint8_t>;

using TMemoryEntry = std::variant<TMemoryRegistration, TRawItem>;

// Values of one record of a generated registration; exposed for tests.
TSampleData generatedRecord(const TRegistrationHeader& header, const TGeneratedRecords& params,
                            uint64_t index);

class TRegistrationMemory {
public:
    static constexpr uint32_t DefaultRecordsPerItem = 41; // prime: items never end on a time step of 2..8 channels
    // The item after the last: erased memory reads as 0xFF.
    static const std::vector<uint8_t>& emptyItem();

    void setRecordsPerItem(uint32_t count) { FRecordsPerItem = count ? count : 1; }
    uint32_t recordsPerItem() const { return FRecordsPerItem; }

    void add(TMemoryEntry entry);
    void erase();
    const std::vector<TMemoryEntry>& entries() const { return FEntries; }

    uint64_t itemCount() const;
    // Bytes of all items as stored (tags included, the end marker not), capped to
    // what the 32-bit count of the readout can report.
    uint32_t filledBytes() const;

    // Readout: firstItem() restarts at the first item, nextItem() moves on; past
    // the end both keep answering the empty item. nextItem() before any
    // firstItem() serves the first item.
    std::vector<uint8_t> firstItem();
    std::vector<uint8_t> nextItem();

private:
    uint64_t itemsOf(const TMemoryEntry& entry) const;
    std::vector<uint8_t> itemAt(size_t entry, uint64_t item) const;
    std::vector<uint8_t> current() const;

    std::vector<TMemoryEntry> FEntries;
    uint32_t FRecordsPerItem = DefaultRecordsPerItem;
    bool FStarted = false;
    size_t FEntry = 0;
    uint64_t FItem = 0;
};

} // namespace pyralo
