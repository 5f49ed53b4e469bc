// Feeds arbitrary downloads to the registration decoder: the first byte gives the
// number of registrations, each then takes a 644-byte header (zero-padded when the
// input runs out) and a share of the remaining bytes as 12-byte sample records.
#include "FileParser.h"

#include <algorithm>
#include <cstring>

using namespace pyralo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t count = 1 + data[0] % 4;
    size_t at = 1;
    TRegistrations raw;
    for (size_t r = 0; r < count; ++r) {
        std::vector<uint8_t> header(TRegistrationHeader::Size, 0);
        const size_t take = std::min(header.size(), size - at);
        std::memcpy(header.data(), data + at, take);
        at += take;
        TRegistration reg{TRegistrationHeader::decode(header), {}};
        const size_t left = size - at;
        const size_t records = (r + 1 == count ? left : left / 2) / TSampleData::Size;
        reg.Samples.resize(records);
        if (records)
            std::memcpy(reg.Samples.data(), data + at, records * TSampleData::Size);
        at += records * TSampleData::Size;
        raw.push_back(std::move(reg));
    }
    TParser parser;
    parser.DecodeBytes(std::move(raw));
    for (const TMeasurementSerie& serie : parser.MeasurementSeries())
        for (size_t step = 0; step < serie.StepCount(); ++step)
            (void)serie.StepEnd(step);
    return 0;
}
