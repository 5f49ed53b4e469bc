// Registration decoder: turns the raw registrations of one download into
// measurement series with floating-point sample values.
//
// A year of one-minute steps with all eight channels holds about 4.2 million
// records, so a series keeps the raw 12-byte records in one flat vector and
// hands out TSample values on demand instead of owning one object per sample.
#pragma once

#include "QvTypes.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

namespace pyralo {

// One value of one channel for one time step: a small copy of the raw record.
class TSample {
public:
    TSample(TSensorType SensorType, const TSampleData& SampleData, int32_t SampleNumber)
        : FSensorType(SensorType), FSampleData(SampleData), FSampleNumber(SampleNumber) {}

    TSensorType SensorType() const { return FSensorType; }
    int32_t SampleNumber() const { return FSampleNumber; }
    const TSampleData& SampleData() const { return FSampleData; }

    TRegistrationSample Sample() const { return GetRegistrationSample(); }
    TRegistrationPulseSample PulseSample() const { return GetPulseSample(); }
    TRegistrationSample GetRegistrationSample() const { return FSampleData.asSample(); }
    TRegistrationPulseSample GetPulseSample() const { return FSampleData.asPulseSample(); }

    // Hundredths for every measuring channel; the pulse input gives its count unscaled.
    double GetMin() const;
    double GetMax() const;
    double GetAvg() const;
    double Min() const { return GetMin(); }
    double Max() const { return GetMax(); }
    double Avg() const { return GetAvg(); }

private:
    double scaled(size_t offset) const;

    TSensorType FSensorType;
    TSampleData FSampleData;
    int32_t FSampleNumber;
};

// The samples of one series, step after step, within a step in ascending
// channel order. Indexing builds the TSample from the stored raw record.
class TSampleList {
public:
    TSampleList() = default;
    TSampleList(std::vector<TSampleData> Records, std::vector<TSensorType> ChannelOrder);

    size_t size() const { return FRecords.size(); }
    bool empty() const { return FRecords.empty(); }
    TSample operator[](size_t Index) const;
    // As operator[], but an index past the end is an ERangeError.
    TSample at(size_t Index) const;
    const std::vector<TSampleData>& Records() const { return FRecords; }

private:
    std::vector<TSampleData> FRecords;
    std::vector<TSensorType> FChannelOrder; // recorded channels, ascending
};

class TMeasurementSerie {
public:
    TMeasurementSerie() = default;
    explicit TMeasurementSerie(const TRegistrationHeader& Header) : FHeader(Header) {}

    const TRegistrationHeader& Header() const { return FHeader; }
    const TSampleList& Samples() const { return FSamples; }

    bool GetActiveChannels(TSensorType Channel) const { return FActiveChannels[Channel]; }
    void SetActiveChannels(TSensorType Channel, bool Active) { FActiveChannels[Channel] = Active; }
    bool ActiveChannels(TSensorType Channel) const { return GetActiveChannels(Channel); }
    int32_t ActiveChannelCount() const { return FActiveChannelCount; }
    void SetActiveChannelCount(int32_t Count) { FActiveChannelCount = Count; }

    // Recorded channels in ascending order: the channel of each record within a step.
    const std::vector<TSensorType>& ChannelOrder() const { return FChannelOrder; }
    // Position of Channel within a step, or -1 when it was not recorded.
    int ChannelPosition(TSensorType Channel) const;

    size_t StepCount() const;
    TDateTime StartDateTime() const { return ClockDateTime2DateTime(FHeader.Start); }
    // Step n covers StepStart(n) to StepEnd(n); rows of an export carry StepEnd.
    TDateTime StepStart(size_t Step) const;
    TDateTime StepEnd(size_t Step) const { return StepStart(Step + 1); }
    // The records ended inside a time step; that step's records were left out.
    bool EndsMidStep() const { return FEndsMidStep; }
    // Channel must be recorded and Step below StepCount(), else an ERangeError.
    TSample Value(TSensorType Channel, size_t Step) const;

private:
    friend class TParser;

    TRegistrationHeader FHeader{};
    TSampleList FSamples;
    std::array<bool, SensorTypeCount> FActiveChannels{};
    int32_t FActiveChannelCount = 0;
    std::vector<TSensorType> FChannelOrder;
    bool FEndsMidStep = false;
};

class TParser {
public:
    // Replaces every earlier series. A registration that cannot be decoded whole
    // keeps what can be and adds a line to Warnings() instead of failing the lot.
    void DecodeBytes(const TRegistrations& Value);
    // The same, taking over the raw records instead of copying them.
    void DecodeBytes(TRegistrations&& Value);

    const std::vector<TMeasurementSerie>& MeasurementSeries() const { return FMeasurementSeries; }
    // What was skipped by the last DecodeBytes, one readable line per registration.
    const QStringList& Warnings() const { return FWarnings; }

private:
    void decodeOne(const TRegistrationHeader& Header, std::vector<TSampleData> Records);

    std::vector<TMeasurementSerie> FMeasurementSeries;
    QStringList FWarnings;
};

} // namespace pyralo
