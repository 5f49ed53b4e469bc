// How full the instrument's registration memory is, in words and for a bar.
//
// The instrument reports how many bytes of registration data its memory holds
// (GetFilledBytes) but not how many it can hold: its command set has no such
// query. The capacity shown beside the count is therefore a nominal one, decided
// from the registration records: a year of one-minute time steps of all eight
// channels (about 4.2 million sample records of 12 bytes, some 50 MB with the item
// tags), the largest download this program is built and measured for, fits in it.
#pragma once

#include <QString>

#include <cstdint>

namespace pyralo {

inline constexpr uint64_t NominalMemoryBytes = uint64_t(64) << 20;

// "512 B", "70.3 KiB", "12.0 MiB": the same under every locale.
QString ByteSizeText(double Bytes);

// "70.3 KiB of 64.0 MiB (0.1 %)"; a count beyond the capacity says so:
// "70.0 MiB (more than the nominal 64.0 MiB)".
QString MemoryFillText(uint32_t Filled, uint64_t Capacity = NominalMemoryBytes);

// The fill in tenths of a percent (0 to 1000), for a bar; a memory holding any data
// shows at least 1 %, so the bar never looks empty while it is not (the text beside
// it says how much exactly).
int MemoryFillPermille(uint32_t Filled, uint64_t Capacity = NominalMemoryBytes);

} // namespace pyralo
