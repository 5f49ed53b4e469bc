/*
 * Turns raw registrations into series whose samples are computed on request. DecodeBytes empties
 * the previous results and hands the registrations one by one to decodeOne, which derives the
 * channel order from the header's mask, drops records that do not fill a whole step and stores the
 * rest in a TSampleList. From then on the channel order is the key to the flat record vector:
 * Value turns a channel and step into an index, and the list turns that index back into a channel
 * and step. TSample reads its numbers from the copied record bytes when asked.
 */
#include "FileParser.h"
#include "WallClock.h"

#include <cstring>
#include <string>

namespace pyralo {

namespace {

// Assembles four little-endian bytes by shifts, so neither alignment nor host byte order matters.
// Bytes 2E FB FF FF give 0xFFFFFB2E, which is -1234. The caller keeps offset + 4 within the
// record.
int32_t readI32(const TSampleData& d, size_t offset) {
    const uint8_t* b = d.Data.data() + offset;
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                                (static_cast<uint32_t>(b[2]) << 16) |
                                (static_cast<uint32_t>(b[3]) << 24));
}

// Takes the first eight bytes as one little-endian count, going from byte 7 down so that byte 0
// ends up lowest. The record's last four bytes are not looked at.
uint64_t readU64(const TSampleData& d) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | d.Data[static_cast<size_t>(i)];
    return v;
}

constexpr size_t MinOffset = 0;
constexpr size_t MaxOffset = 4;
constexpr size_t AvgOffset = 8;

QString registrationName(size_t index, const TRegistrationHeader& header) {
    return QStringLiteral("Registration %1 (started %2)")
        .arg(index + 1)
        .arg(DateTimeText(ClockDateTime2DateTime(header.Start)));
}

} // namespace

// ---------------------------------------------------------------------------

double TSample::scaled(size_t offset) const {
    // The pulse count is unsigned: the top bit set still means a positive count.
    if (FSensorType == stPulse)
        return static_cast<double>(readU64(FSampleData));
    // A stored -1234 comes out as -12.34.
    return readI32(FSampleData, offset) / 100.0;
}

double TSample::GetMin() const {
    return scaled(MinOffset);
}
double TSample::GetMax() const {
    return scaled(MaxOffset);
}
double TSample::GetAvg() const {
    return scaled(AvgOffset);
}

// ---------------------------------------------------------------------------

TSampleList::TSampleList(std::vector<TSampleData> Records, std::vector<TSensorType> ChannelOrder)
    : FRecords(std::move(Records)), FChannelOrder(std::move(ChannelOrder)) {}

// Unchecked: Index must be below size(). With three channels, index 7 is the channel at position 1
// (7 % 3) of step 2 (7 / 3).
TSample TSampleList::operator[](size_t Index) const {
    const size_t channels = FChannelOrder.size();
    return TSample(FChannelOrder[Index % channels], FRecords[Index],
                   static_cast<int32_t>(Index / channels));
}

TSample TSampleList::at(size_t Index) const {
    // This check also keeps an empty list without channels away from the division by zero in
    // operator[].
    if (Index >= FRecords.size())
        throw ERangeError("sample index " + std::to_string(Index) + " out of range (" +
                          std::to_string(FRecords.size()) + " samples)");
    return (*this)[Index];
}

// ---------------------------------------------------------------------------

int TMeasurementSerie::ChannelPosition(TSensorType Channel) const {
    for (size_t i = 0; i < FChannelOrder.size(); ++i)
        if (FChannelOrder[i] == Channel)
            return static_cast<int>(i);
    return -1;
}

// Without channels there is nothing to divide by, so the count is 0. Twelve records of four
// channels make three steps.
size_t TMeasurementSerie::StepCount() const {
    return FChannelOrder.empty() ? 0 : FSamples.size() / FChannelOrder.size();
}

TDateTime TMeasurementSerie::StepStart(size_t Step) const {
    // Whole seconds from the start, so a long registration does not drift.
    const double seconds = static_cast<double>(Step) * FHeader.Interval;
    // TDateTime counts in days: step 1440 at an interval of 60 seconds lies 86400 seconds, or 1.0,
    // after the start.
    return StartDateTime() + seconds / 86400.0;
}

TSample TMeasurementSerie::Value(TSensorType Channel, size_t Step) const {
    const int position = ChannelPosition(Channel);
    if (position < 0)
        throw ERangeError("channel " + std::to_string(int(Channel)) + " was not recorded");
    if (Step >= StepCount())
        throw ERangeError("time step " + std::to_string(Step) + " out of range (" +
                          std::to_string(StepCount()) + " steps)");
    // Steps lie one after another: step 2 of three channels at position 1 is record 2 * 3 + 1 = 7.
    return FSamples[Step * FChannelOrder.size() + static_cast<size_t>(position)];
}

// ---------------------------------------------------------------------------

void TParser::DecodeBytes(const TRegistrations& Value) {
    FMeasurementSeries.clear();
    FWarnings.clear();
    FMeasurementSeries.reserve(Value.size());
    for (const TRegistration& r : Value)
        decodeOne(r.Header, r.Samples);
}

void TParser::DecodeBytes(TRegistrations&& Value) {
    FMeasurementSeries.clear();
    FWarnings.clear();
    FMeasurementSeries.reserve(Value.size());
    for (TRegistration& r : Value)
        decodeOne(r.Header, std::move(r.Samples));
    // The entries' samples have been moved out, so the caller gets an empty list back rather than
    // headers without their records.
    Value.clear();
}

void TParser::decodeOne(const TRegistrationHeader& Header, std::vector<TSampleData> Records) {
    // Taken before the series is added, so it is the new series' own zero-based position, as
    // registrationName expects.
    const size_t index = FMeasurementSeries.size();
    TMeasurementSerie& serie = FMeasurementSeries.emplace_back(Header);

    // Only the low byte names channels; smSmartAll in the high byte is no channel.
    for (size_t k = 0; k < SensorTypeCount; ++k) {
        // Bit k stands for channel k, and walking upwards keeps the order ascending: mask 0b1101
        // gives channels 0, 2, 3.
        const bool active = (Header.SensorMask >> k) & 1u;
        serie.FActiveChannels[k] = active;
        if (active)
            serie.FChannelOrder.push_back(static_cast<TSensorType>(k));
    }
    serie.FActiveChannelCount = static_cast<int32_t>(serie.FChannelOrder.size());

    const size_t channels = serie.FChannelOrder.size();
    if (channels == 0 && !Records.empty()) {
        FWarnings << QStringLiteral("%1 records no channel; its %2 sample records were skipped.")
                         .arg(registrationName(index, Header))
                         .arg(Records.size());
        Records.clear();
    } else if (channels != 0 && Records.size() % channels != 0) {
        // Eleven records of three channels leave 11 % 3 = 2 over; nine stay and make three whole
        // steps.
        const size_t partial = Records.size() % channels;
        FWarnings << QStringLiteral("%1 ends with an incomplete time step; its last %2 of %3 "
                                    "sample records were skipped.")
                         .arg(registrationName(index, Header))
                         .arg(partial)
                         .arg(channels);
        Records.resize(Records.size() - partial);
        serie.FEndsMidStep = true;
    }
    // The list gets its own copy of the order, since the series goes on using its own. This comes
    // last, after the trimming, so the list holds whole steps.
    serie.FSamples = TSampleList(std::move(Records), serie.FChannelOrder);
}

} // namespace pyralo
