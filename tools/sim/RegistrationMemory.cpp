/*
 * Serves a list of registrations and raw items as a sequence of byte blocks, and computes
 * generated records from their index alone. firstItem() and nextItem() move a cursor of entry and
 * item number; current() and itemAt() turn that position into bytes, asking record() for the
 * samples. itemsOf() fixes how a registration splits into blocks, and the item count, the byte
 * total and the cursor all rely on it.
 */
#include "RegistrationMemory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace pyralo {
namespace {

uint64_t mix(uint64_t x) {
    // splitmix64 finaliser: cheap, stateless, so any record can be computed alone.
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// step * 8 + channel gives channels 0..7 of a step their own input: step 2, channel 3 is 19.
// Hashing that before the XOR keeps seeds apart; without it, seed 1 at input 0 and seed 2 at input
// 3 would both feed 1 to the outer mix.
uint64_t hashOf(uint64_t seed, uint64_t step, unsigned channel) {
    return mix(seed ^ mix(step * 8 + channel));
}

// Steps in one simulated day, so a sine looks like a daily course.
double periodSteps(uint16_t interval) {
    // An interval of 60 s gives 1440 steps. The inner max avoids a division by zero, the outer one
    // keeps long intervals from a period below two steps: 65535 s would give about 1.3.
    return std::max(2.0, 86400.0 / std::max<uint16_t>(interval, 1));
}

// Mask 0b01100001 with position 2 skips bits 0 and 5 and returns 6. -1 means fewer bits are set,
// which generatedRecord() rules out by taking the position modulo the bit count.
int channelOfPosition(uint8_t mask, unsigned position) {
    for (int bit = 0; bit < 8; ++bit)
        if ((mask >> bit) & 1) {
            if (position == 0)
                return bit;
            --position;
        }
    return -1;
}

TSampleData measuringRecord(const TRegistrationHeader& h, const TGeneratedRecords& p, uint64_t step,
                            int channel) {
    const bool temperature = channel == stTemperature;
    // Hundredths: irradiance 0..800 W/m2, temperature 12..28 degC.
    const double center = temperature ? 2000.0 : 40000.0;
    const double amplitude = temperature ? 800.0 : 40000.0;
    const double period = periodSteps(h.Interval);
    const double phase = 0.2 * channel;
    const uint64_t h1 = hashOf(p.Seed, step, static_cast<unsigned>(channel));
    double avg = center;
    switch (p.Shape) {
    case TWaveShape::Sine:
        avg = center + amplitude * std::sin(2 * std::numbers::pi * step / period + phase);
        break;
    case TWaveShape::Ramp:
        avg = center - amplitude + 2 * amplitude * std::fmod(static_cast<double>(step), period) / period;
        break;
    case TWaveShape::Constant:
        avg = center;
        break;
    case TWaveShape::Noise:
        avg = center - amplitude + static_cast<double>(h1 % static_cast<uint64_t>(2 * amplitude));
        break;
    }
    const int32_t a = static_cast<int32_t>(std::lround(avg));
    // Different bits of one hash pick the spread and the part of it below the average. Since 0 <=
    // below <= spread, min <= avg <= max holds: average 20000, spread 300, below 100 gives 19900
    // and 20200. A constant has spread 0, so all three are equal.
    const int32_t spread = p.Shape == TWaveShape::Constant ? 0 : static_cast<int32_t>((h1 >> 20) % 500);
    const int32_t below = static_cast<int32_t>((h1 >> 40) % static_cast<uint64_t>(spread + 1));
    return TSampleData::from(TRegistrationSample{a - below, a + spread - below, a});
}

TSampleData pulseRecord(const TRegistrationHeader& h, const TGeneratedRecords& p, uint64_t step) {
    // Closed forms whose rate never drops below zero, so the count only grows.
    constexpr double rate = 100.0;
    const double period = periodSteps(h.Interval);
    double integral = rate * static_cast<double>(step);
    switch (p.Shape) {
    case TWaveShape::Sine:
        // The integral of a rate of 100 * (1 + sin), which swings between 0 and 200 per step.
        integral += rate * period / (2 * std::numbers::pi) *
                    (1 - std::cos(2 * std::numbers::pi * step / period));
        break;
    case TWaveShape::Ramp:
        integral += static_cast<double>(step) * static_cast<double>(step) / (2 * period);
        break;
    case TWaveShape::Constant:
        break;
    case TWaveShape::Noise:
        // The noise adds 0..99, less than the 100 a step brings, so even the largest value stays
        // under the next step's smallest.
        integral += static_cast<double>(hashOf(p.Seed, step, stPulse) % static_cast<uint64_t>(rate));
        break;
    }
    return TSampleData::from(TRegistrationPulseSample{static_cast<uint64_t>(std::floor(integral)), {}});
}

} // namespace

TSampleData generatedRecord(const TRegistrationHeader& header, const TGeneratedRecords& params,
                            uint64_t index) {
    const uint8_t mask = static_cast<uint8_t>(header.SensorMask & 0xFF);
    const unsigned channels = static_cast<unsigned>(std::popcount(mask));
    if (channels == 0)
        return {};
    // With three channels, index 7 is step 2, position 1.
    const uint64_t step = index / channels;
    const int channel = channelOfPosition(mask, static_cast<unsigned>(index % channels));
    return channel == stPulse ? pulseRecord(header, params, step)
                              : measuringRecord(header, params, step, channel);
}

uint64_t TMemoryRegistration::recordCount() const {
    if (auto* list = std::get_if<std::vector<TSampleData>>(&Records))
        return list->size();
    const auto& g = std::get<TGeneratedRecords>(Records);
    // Widened before multiplying, as up to 2^32 - 1 steps on eight channels exceed 32 bits.
    return static_cast<uint64_t>(g.Steps) * std::popcount(static_cast<uint8_t>(Header.SensorMask & 0xFF));
}

TSampleData TMemoryRegistration::record(uint64_t index) const {
    if (auto* list = std::get_if<std::vector<TSampleData>>(&Records))
        return list->at(index);
    return generatedRecord(Header, std::get<TGeneratedRecords>(Records), index);
}

const std::vector<uint8_t>& TRegistrationMemory::emptyItem() {
    static const std::vector<uint8_t> item{riEmpty, 0xFF, 0xFF, 0xFF};
    return item;
}

void TRegistrationMemory::add(TMemoryEntry entry) { FEntries.push_back(std::move(entry)); }

void TRegistrationMemory::erase() {
    FEntries.clear();
    FStarted = false;
    FEntry = 0;
    FItem = 0;
}

uint64_t TRegistrationMemory::itemsOf(const TMemoryEntry& entry) const {
    if (std::holds_alternative<TRawItem>(entry))
        return 1;
    const uint64_t records = std::get<TMemoryRegistration>(entry).recordCount();
    // One header item plus the records rounded up to whole items: 4320 records at 41 per item make
    // 1 + 106, the last holding 15. No records leaves just the header.
    return 1 + (records + FRecordsPerItem - 1) / FRecordsPerItem;
}

uint64_t TRegistrationMemory::itemCount() const {
    uint64_t n = 0;
    for (const auto& e : FEntries)
        n += itemsOf(e);
    return n;
}

uint32_t TRegistrationMemory::filledBytes() const {
    uint64_t bytes = 0;
    for (const auto& e : FEntries) {
        if (auto* raw = std::get_if<TRawItem>(&e)) {
            bytes += raw->size();
            continue;
        }
        const auto& reg = std::get<TMemoryRegistration>(e);
        bytes += 1 + TRegistrationHeader::Size + (itemsOf(e) - 1) + reg.recordCount() * TSampleData::Size;
    }
    return static_cast<uint32_t>(std::min<uint64_t>(bytes, 0xFFFFFFFFULL));
}

std::vector<uint8_t> TRegistrationMemory::itemAt(size_t entry, uint64_t item) const {
    const TMemoryEntry& e = FEntries[entry];
    if (auto* raw = std::get_if<TRawItem>(&e))
        return *raw;
    const auto& reg = std::get<TMemoryRegistration>(e);
    std::vector<uint8_t> out;
    if (item == 0) {
        out.resize(1 + TRegistrationHeader::Size);
        out[0] = riHeader;
        reg.Header.encode(std::span<uint8_t>(out).subspan(1));
        return out;
    }
    // item must be below itemsOf(), or the unsigned subtraction that follows wraps around.
    const uint64_t first = (item - 1) * FRecordsPerItem;
    const uint64_t count = std::min<uint64_t>(FRecordsPerItem, reg.recordCount() - first);
    out.resize(1 + count * TSampleData::Size);
    out[0] = riSample;
    for (uint64_t i = 0; i < count; ++i) {
        const TSampleData rec = reg.record(first + i);
        std::copy(rec.Data.begin(), rec.Data.end(), out.begin() + 1 + i * TSampleData::Size);
    }
    return out;
}

std::vector<uint8_t> TRegistrationMemory::current() const {
    if (FEntry >= FEntries.size())
        return emptyItem();
    return itemAt(FEntry, FItem);
}

std::vector<uint8_t> TRegistrationMemory::firstItem() {
    FStarted = true;
    FEntry = 0;
    FItem = 0;
    return current();
}

std::vector<uint8_t> TRegistrationMemory::nextItem() {
    if (!FStarted)
        return firstItem();
    // The bounds test comes first so that FItem stops advancing past the last entry and repeated
    // calls keep yielding the empty item.
    if (FEntry < FEntries.size() && ++FItem >= itemsOf(FEntries[FEntry])) {
        ++FEntry;
        FItem = 0;
    }
    return current();
}

} // namespace pyralo
