/*
 * Builds a TRegistrationMemory from the simulator's JSON state. registrationMemoryFromJson()
 * appends the explicit registrations, then the generated batches, then the raw items, whatever
 * order the keys have in the file, and runs one seed counter through the first two. A registration
 * starts from defaultRegistrationHeader() and has parts of it replaced by what the JSON gives; a
 * batch uses the default header unchanged. Malformed shapes, records and raw items raise
 * EStateError with the path of the offending value, so no half-filled memory is returned.
 */
#include "RegistrationMemoryJson.h"

#include "JsonFields.h"
#include "RecordJson.h"
#include "SimFaults.h"

#include <QByteArray>

#include <array>
#include <cmath>
#include <limits>

namespace pyralo {
namespace {

// Indexed by sensor type, so the order must match the st constants and the UnitInfo array; the
// first six entries also line up with digital[] in applySensors().
const std::array<QString, SensorTypeCount> ChannelNames = {
    QStringLiteral("Smart0"),      QStringLiteral("Smart1"), QStringLiteral("Smart2"),
    QStringLiteral("Smart3"),      QStringLiteral("Smart4"), QStringLiteral("Temperature"),
    QStringLiteral("Analog"),      QStringLiteral("Pulse")};

// Fields without a parameter, apart from the fixed IntTimebase, keep the struct's defaults.
TSensorUnitInfo unit(const char* normal, const char* integral, uint8_t decimals, int32_t fullScale) {
    TSensorUnitInfo u;
    setTextField(u.NormalUnit, QString::fromLatin1(normal));
    setTextField(u.IntegralUnit, QString::fromLatin1(integral));
    u.IntTimebase = 3600;
    u.Decimals = decimals;
    u.FullScale = fullScale;
    return u;
}

TWaveShape shapeFromText(const QString& text, const QString& path) {
    if (text == QLatin1String("sine"))
        return TWaveShape::Sine;
    if (text == QLatin1String("ramp"))
        return TWaveShape::Ramp;
    if (text == QLatin1String("constant"))
        return TWaveShape::Constant;
    if (text == QLatin1String("noise"))
        return TWaveShape::Noise;
    throw EStateError(QStringLiteral("\"%1\" must be \"sine\", \"ramp\", \"constant\" or \"noise\", got \"%2\"")
                          .arg(path, text));
}

// The array length picks the record kind: three numbers make a measuring sample in the order min,
// max, avg, one number a pulse integral. The channel mask is not consulted, so the list itself
// must follow the mask's channel order.
TSampleData recordFromJson(const QJsonValue& value, const QString& path) {
    const QJsonArray a = value.toArray();
    auto integerAt = [&](qsizetype i, double min, double max) {
        // A non-number turns into NaN, and NaN compares false with both bounds, so the negated
        // range test rejects it.
        const double d = a.at(i).toDouble(std::numeric_limits<double>::quiet_NaN());
        // The range first: converting a double outside int64 to int64 is undefined.
        if (!a.at(i).isDouble() || !(d >= min && d <= max) || d != std::trunc(d))
            throw EStateError(QStringLiteral("\"%1\" holds a value that is not a record field").arg(path));
        return static_cast<int64_t>(d);
    };
    if (value.isArray() && a.size() == 3) {
        const int32_t lo = static_cast<int32_t>(integerAt(0, INT32_MIN, INT32_MAX));
        const int32_t hi = static_cast<int32_t>(integerAt(1, INT32_MIN, INT32_MAX));
        const int32_t avg = static_cast<int32_t>(integerAt(2, INT32_MIN, INT32_MAX));
        return TSampleData::from(TRegistrationSample{lo, hi, avg});
    }
    // 2^53 is the limit up to which a double, the form a JSON number is read in here, holds every
    // integer exactly.
    if (value.isArray() && a.size() == 1)
        return TSampleData::from(
            TRegistrationPulseSample{static_cast<uint64_t>(integerAt(0, 0, 9007199254740992.0)), {}});
    throw EStateError(QStringLiteral("\"%1\" must be [min, max, avg] or [integral]").arg(path));
}

// An entry replaces the channel's whole default and is not merged into it: {"Serial": 5} for
// Smart0 also drops the default model, brand and calibration date. Channels outside the mask are
// accepted as well.
void applySensors(TRegistrationHeader& h, const QJsonObject& object, const QString& path) {
    TJsonObjectReader r(object, path);
    TDigitalSensorInfo* digital[] = {&h.SensorInfo.Smart0, &h.SensorInfo.Smart1, &h.SensorInfo.Smart2,
                                     &h.SensorInfo.Smart3, &h.SensorInfo.Smart4,
                                     &h.SensorInfo.Temperature};
    for (size_t i = 0; i < 6; ++i)
        if (r.has(ChannelNames[i]))
            *digital[i] = digitalInfoFromJson(r.object(ChannelNames[i]), r.pathOf(ChannelNames[i]));
    if (r.has(ChannelNames[stAnalog]))
        h.SensorInfo.Analog =
            analogInfoFromJson(r.object(ChannelNames[stAnalog]), r.pathOf(ChannelNames[stAnalog]));
    if (r.has(ChannelNames[stPulse]))
        h.SensorInfo.Pulse =
            pulseInfoFromJson(r.object(ChannelNames[stPulse]), r.pathOf(ChannelNames[stPulse]));
    r.finish();
}

// As with the sensors, an entry starts from unitInfoFromJson()'s own defaults, so fields left out
// do not keep the channel's default unit.
void applyUnits(TRegistrationHeader& h, const QJsonObject& object, const QString& path) {
    TJsonObjectReader r(object, path);
    for (size_t i = 0; i < SensorTypeCount; ++i)
        if (r.has(ChannelNames[i]))
            h.UnitInfo[i] = unitInfoFromJson(r.object(ChannelNames[i]), r.pathOf(ChannelNames[i]));
    r.finish();
}

struct TCommonFields {
    TClockDateTime Start{};
    uint16_t Interval = 60;
    uint16_t SensorMask = smSmart0 | smTemperature | smAnalog;
};

// Reads from the caller's reader, so the keys shared by registrations and batches sit beside the
// caller's own, and the caller still has to call finish().
TCommonFields commonFields(TJsonObjectReader& r) {
    TCommonFields c;
    c.Start = clockDateTimeFromText(r.string(QStringLiteral("Start"), QStringLiteral("2024-06-01T00:00:00")),
                                    r.pathOf(QStringLiteral("Start")));
    c.Interval = static_cast<uint16_t>(r.integer(QStringLiteral("Interval"), c.Interval, 1, 65535));
    c.SensorMask = static_cast<uint16_t>(r.integer(QStringLiteral("SensorMask"), c.SensorMask, 0, 65535));
    return c;
}

TMemoryRegistration registrationFromJson(const QJsonObject& object, const QString& path, uint64_t seed) {
    TJsonObjectReader r(object, path);
    const TCommonFields c = commonFields(r);
    TMemoryRegistration reg;
    reg.Header = defaultRegistrationHeader(c.Start, c.Interval, c.SensorMask);
    applySensors(reg.Header, r.object(QStringLiteral("Sensors")), r.pathOf(QStringLiteral("Sensors")));
    applyUnits(reg.Header, r.object(QStringLiteral("Units")), r.pathOf(QStringLiteral("Units")));
    if (r.has(QStringLiteral("Compare")))
        reg.Header.CompareInfo =
            compareInfoFromJson(r.object(QStringLiteral("Compare")), r.pathOf(QStringLiteral("Compare")));
    // Explicit records and generator parameters exclude each other. With neither given the
    // registration is generated with 0 steps, so just its header item is served.
    if (r.has(QStringLiteral("Records"))) {
        if (r.has(QStringLiteral("Steps")) || r.has(QStringLiteral("Shape")))
            throw EStateError(QStringLiteral("\"%1\" gives both Records and Steps/Shape").arg(path));
        const QJsonArray records = r.array(QStringLiteral("Records"));
        std::vector<TSampleData> list;
        list.reserve(static_cast<size_t>(records.size()));
        for (qsizetype i = 0; i < records.size(); ++i)
            list.push_back(recordFromJson(records.at(i), QStringLiteral("%1.Records[%2]").arg(path).arg(i)));
        reg.Records = std::move(list);
    } else {
        TGeneratedRecords g;
        g.Steps = static_cast<uint32_t>(r.integer(QStringLiteral("Steps"), 0, 0, 0xFFFFFFFFLL));
        g.Shape = shapeFromText(r.string(QStringLiteral("Shape"), QStringLiteral("sine")),
                                r.pathOf(QStringLiteral("Shape")));
        g.Seed = seed;
        reg.Records = g;
    }
    r.finish();
    return reg;
}

// A date-time is counted in days here: 3600 s adds 1/24.
TClockDateTime addSeconds(const TClockDateTime& t, int64_t seconds) {
    return DateTime2ClockDateTime(ClockDateTime2DateTime(t) + static_cast<double>(seconds) / 86400.0);
}

// seed is taken by reference and advanced per registration, so the registrations of a batch get
// different seeds and the next batch carries on from there.
void addBatch(TRegistrationMemory& memory, const QJsonObject& object, const QString& path, uint64_t& seed) {
    TJsonObjectReader r(object, path);
    const TCommonFields c = commonFields(r);
    const int64_t count = r.integer(QStringLiteral("Count"), 1, 0, 100000);
    TGeneratedRecords g;
    g.Steps = static_cast<uint32_t>(r.integer(QStringLiteral("Steps"), 1440, 0, 0xFFFFFFFFLL));
    g.Shape = shapeFromText(r.string(QStringLiteral("Shape"), QStringLiteral("sine")),
                            r.pathOf(QStringLiteral("Shape")));
    const int64_t gap = r.integer(QStringLiteral("GapSeconds"), 3600, 0, 100LL * 365 * 86400);
    // Called before the loop, so if it throws, nothing of this batch has been added to memory.
    r.finish();
    TClockDateTime start = c.Start;
    for (int64_t i = 0; i < count; ++i) {
        TMemoryRegistration reg;
        reg.Header = defaultRegistrationHeader(start, c.Interval, c.SensorMask);
        g.Seed = seed++;
        reg.Records = g;
        memory.add(std::move(reg));
        // The next registration begins a gap after this one ends. With the defaults that is 1440 *
        // 60 + 3600 = 90000 s, so midnight on 1 June is followed by 01:00 on 2 June. The cast
        // makes the product 64-bit, since Steps * Interval can pass 32 bits.
        start = addSeconds(start, static_cast<int64_t>(g.Steps) * c.Interval + gap);
    }
}

TRawItem rawItemFromJson(const QJsonValue& value, const QString& path) {
    const QByteArray hex = value.toString().toLatin1();
    // fromHex() skips characters that are not hex digits, so a typo would silently change the
    // item's bytes unless it is caught here. The cast is needed because isxdigit() is undefined
    // for negative char values.
    const bool hexDigitsOnly = std::all_of(hex.begin(), hex.end(), [](char ch) {
        return std::isxdigit(static_cast<unsigned char>(ch));
    });
    if (!value.isString() || hex.size() % 2 != 0 || !hexDigitsOnly)
        throw EStateError(QStringLiteral("\"%1\" must be a string of hex byte pairs").arg(path));
    const QByteArray bytes = QByteArray::fromHex(hex);
    // The item goes out as one reply (code 53 first); one that no frame can carry
    // is a mistake in the state file, not something to fail on while serving.
    if (1 + static_cast<size_t>(bytes.size()) > MaxReplyBlock)
        throw EStateError(QStringLiteral("\"%1\" is too large for one frame").arg(path));
    return TRawItem(bytes.begin(), bytes.end());
}

} // namespace

// Fills in sensor and unit info for the channels in the mask; the others keep the structs'
// defaults. For the Smart channels the bit number is also the channel index, so bit 2 sets Smart2
// and UnitInfo[2].
TRegistrationHeader defaultRegistrationHeader(const TClockDateTime& start, uint16_t interval,
                                              uint16_t sensorMask) {
    TRegistrationHeader h;
    h.Start = start;
    h.Interval = interval;
    h.SensorMask = sensorMask;
    const TClockDate calDate{2023, 3, 14};
    TDigitalSensorInfo* digital[] = {&h.SensorInfo.Smart0, &h.SensorInfo.Smart1, &h.SensorInfo.Smart2,
                                     &h.SensorInfo.Smart3, &h.SensorInfo.Smart4};
    for (unsigned i = 0; i < 5; ++i) {
        if (!((sensorMask >> i) & 1))
            continue;
        setTextField(digital[i]->SensorModel, QStringLiteral("SR30-D1"));
        digital[i]->SensorBrand = sbHukseflux;
        digital[i]->SensorType = 30;
        // The index keeps the serials distinct: Smart2 gets 41002.
        digital[i]->SensorSerial = 41000 + i;
        digital[i]->SensorCalDate = calDate;
        h.UnitInfo[i] = unit("W/m2", "Wh/m2", 1, 200000);
    }
    if (sensorMask & smTemperature) {
        setTextField(h.SensorInfo.Temperature.SensorModel, QStringLiteral("PT1000"));
        h.SensorInfo.Temperature.SensorBrand = sbTolvik;
        h.SensorInfo.Temperature.SensorSerial = 7001;
        h.SensorInfo.Temperature.SensorCalDate = calDate;
        h.UnitInfo[stTemperature] = unit("C", "Ch", 1, 8000);
    }
    if (sensorMask & smAnalog) {
        setTextField(h.SensorInfo.Analog.SensorModel, QStringLiteral("CMP10"));
        h.SensorInfo.Analog.Sensitivity = 8630;
        h.SensorInfo.Analog.SensorCalDate = calDate;
        h.UnitInfo[stAnalog] = unit("W/m2", "Wh/m2", 1, 200000);
    }
    if (sensorMask & smPulse) {
        setTextField(h.SensorInfo.Pulse.PulseDescription, QStringLiteral("kWh meter"));
        h.SensorInfo.Pulse.PulseInppkWh = 1000;
        h.SensorInfo.Pulse.SquareMeters = 2;
        h.UnitInfo[stPulse] = unit("pulses", "kWh", 0, 0);
    }
    // Gives the otherwise untouched comparison block a matching CRC; a Compare object in the JSON
    // later replaces the block together with its CRC.
    h.CompareInfo.CRC = h.CompareInfo.computeCRC();
    return h;
}

TRegistrationMemory registrationMemoryFromJson(const QJsonObject& object, const QString& path) {
    TJsonObjectReader r(object, path);
    TRegistrationMemory memory;
    memory.setRecordsPerItem(static_cast<uint32_t>(r.integer(
        QStringLiteral("RecordsPerItem"), TRegistrationMemory::DefaultRecordsPerItem, 1, 2700)));
    // Explicit registrations use up seeds too, even those with Records, which ignore theirs: with
    // Seed 1 and two registrations, a batch of three gets 3, 4 and 5. Adding a registration
    // therefore shifts the seeds of the batches.
    uint64_t seed = static_cast<uint64_t>(r.integer(QStringLiteral("Seed"), 1, 0, INT32_MAX));
    const QString regPath = r.pathOf(QStringLiteral("Registrations"));
    const QJsonArray regs = r.array(QStringLiteral("Registrations"));
    for (qsizetype i = 0; i < regs.size(); ++i)
        memory.add(registrationFromJson(objectAt(regs, i, regPath), QStringLiteral("%1[%2]").arg(regPath).arg(i),
                                        seed++));
    const QString genPath = r.pathOf(QStringLiteral("Generate"));
    const QJsonArray batches = r.array(QStringLiteral("Generate"));
    for (qsizetype i = 0; i < batches.size(); ++i)
        addBatch(memory, objectAt(batches, i, genPath), QStringLiteral("%1[%2]").arg(genPath).arg(i), seed);
    const QString rawPath = r.pathOf(QStringLiteral("RawItems"));
    const QJsonArray raws = r.array(QStringLiteral("RawItems"));
    for (qsizetype i = 0; i < raws.size(); ++i)
        memory.add(rawItemFromJson(raws.at(i), QStringLiteral("%1[%2]").arg(rawPath).arg(i)));
    r.finish();
    return memory;
}

} // namespace pyralo
