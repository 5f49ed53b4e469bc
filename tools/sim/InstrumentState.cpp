/*
 * Turns the simulated instrument's state into JSON and back, and loads and saves that JSON as a
 * file. Loading starts from a complete set of defaults, lets section readers overlay the keys that
 * are present, and returns the result only when the whole object has been accepted, so an error
 * leaves no half-read state behind. Saving starts from the sections kept verbatim at load time and
 * inserts the changeable ones. Readers and writers must agree on their keys: a key that is written
 * but not asked for by its reader makes the next load fail.
 */
#include "InstrumentState.h"

#include "RecordJson.h"
#include "RegistrationMemoryJson.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <limits>

namespace pyralo {
namespace {

// Held as int64_t because TJsonObjectReader::integer checks its limits in 64 bits, before the
// caller narrows the result to 32.
constexpr int64_t I32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t I32Max = std::numeric_limits<int32_t>::max();

// The top-level keys, shared by loading and saving so both sides spell them alike. For sections
// they also serve as the path prefix in error messages, as in "Factory.OEMType".
const QString kFactory = QStringLiteral("Factory");
const QString kCalibration = QStringLiteral("Calibration");
const QString kClock = QStringLiteral("ClockOffsetSeconds");
const QString kSensorTable = QStringLiteral("SensorTable");
const QString kCompare = QStringLiteral("Compare");
const QString kRTC = QStringLiteral("RTCAdjustment");
const QString kRTCEnabled = QStringLiteral("RTCAdjustmentEnabled");
const QString kActual = QStringLiteral("Actual");
const QString kIntegral = QStringLiteral("Integral");
const QString kSensor = QStringLiteral("Sensor");
const QString kRegistering = QStringLiteral("Registering");
const QString kInputVolts = QStringLiteral("InputVolts");
const QString kFrontEnd = QStringLiteral("AnalogFrontEnd");
const QString kMemory = QStringLiteral("RegistrationMemory");
const QString kFirmware = QStringLiteral("Firmware");

// The comparison record in place until a state file supplies its own Compare section.
TCompareInfo defaultCompare() {
    TCompareInfo c;
    c.BeginCompare = TClockDateTime{0, 0, 8, 1, 3, 6, 2024};
    c.EndCompare = TClockDateTime{0, 0, 16, 5, 7, 6, 2024};
    // 24816500 thousandths are 24816.5 Wh/m2 and 24602350 are 24602.35, so the instrument under
    // test reads about 0.86 % below the reference.
    c.RefTotal = 24816500; // thousandths of Wh/m2
    c.DutTotal = 24602350;
    c.RefType = stSmart0;
    c.DutType = stAnalog;
    TDigitalSensorInfo ref;
    setTextField(ref.SensorModel, QStringLiteral("SR30-D1"));
    ref.SensorBrand = sbHukseflux;
    ref.SensorType = 30;
    ref.SensorSerial = 41000;
    ref.SensorCalDate = TClockDate{2023, 3, 14};
    TAnalogSensorInfo dut;
    setTextField(dut.SensorModel, QStringLiteral("CMP10"));
    dut.Sensitivity = 8630;
    dut.SensorCalDate = TClockDate{2022, 11, 2};
    c.RefSensor = TAnySensorInfo::from(ref);
    c.DutSensor = TAnySensorInfo::from(dut);
    // Computed last: a field changed after this point would leave the record with a CRC taken over
    // its earlier contents.
    c.CRC = c.computeCRC();
    return c;
}

// Like most section readers here, passes the present value as the fallback, so a missing key
// leaves the field as it was. The reader comes by value and tracks only this section's keys, which
// is why finish() must come after every field has been read: a key not yet asked for would be
// reported as unknown.
void readFactory(TJsonObjectReader r, TFactorySettings& f) {
    // The limits given to integer() match the width of the target field, so the narrowing cast
    // cannot drop bits; 256 here is an error, not 0.
    f.RecordVersion = static_cast<uint8_t>(r.integer(QStringLiteral("RecordVersion"), f.RecordVersion, 0, 255));
    f.OEMType = static_cast<uint16_t>(r.integer(QStringLiteral("OEMType"), f.OEMType, 0, 65535));
    f.FirmwareVersion =
        static_cast<uint8_t>(r.integer(QStringLiteral("FirmwareVersion"), f.FirmwareVersion, 0, 255));
    f.HardwareVersion =
        static_cast<uint8_t>(r.integer(QStringLiteral("HardwareVersion"), f.HardwareVersion, 0, 255));
    setTextField(f.SerialNumber, r.string(QStringLiteral("SerialNumber"), textField(f.SerialNumber)));
    setTextField(f.DeviceName, r.string(QStringLiteral("DeviceName"), textField(f.DeviceName)));
    r.finish();
}

QJsonObject factoryJson(const TFactorySettings& f) {
    return QJsonObject{{QStringLiteral("RecordVersion"), f.RecordVersion},
                       {QStringLiteral("OEMType"), f.OEMType},
                       {QStringLiteral("FirmwareVersion"), f.FirmwareVersion},
                       {QStringLiteral("HardwareVersion"), f.HardwareVersion},
                       {QStringLiteral("SerialNumber"), textField(f.SerialNumber)},
                       {QStringLiteral("DeviceName"), textField(f.DeviceName)}};
}

// Without a "Calibrations" key the current corrections stay. With one, the whole list is replaced,
// and an item that omits a value gets offset 0 or the nominal span of its own gain, not the value
// held before.
void readCalibration(TJsonObjectReader r, TCalibrationSettings& c) {
    c.RecordVersion = static_cast<uint8_t>(r.integer(QStringLiteral("RecordVersion"), c.RecordVersion, 0, 255));
    // has() only looks and does not mark the key as used; the string() call does that. The test
    // keeps the empty fallback text from reaching the date parser when the key is absent.
    if (r.has(QStringLiteral("CalibrationDate")))
        c.CalibrationDate = clockDateFromText(r.string(QStringLiteral("CalibrationDate"), QString()),
                                              r.pathOf(QStringLiteral("CalibrationDate")));
    const QString path = r.pathOf(QStringLiteral("Calibrations"));
    if (r.has(QStringLiteral("Calibrations"))) {
        const QJsonArray list = r.array(QStringLiteral("Calibrations"));
        // Checked before the loop, because g indexes the corrections directly and a longer list
        // would run past the gains.
        if (list.size() != static_cast<qsizetype>(PGACount))
            throw EStateError(QStringLiteral("\"%1\" must hold 7 corrections, one per gain").arg(path));
        for (qsizetype g = 0; g < list.size(); ++g) {
            // Each item gets its own reader with the index in its path, so a bad span in the third
            // item is reported as "Calibration.Calibrations[2].Span".
            TJsonObjectReader item(objectAt(list, g, path), QStringLiteral("%1[%2]").arg(path).arg(g));
            c.Calibrations[g].Offset = static_cast<int32_t>(item.integer(QStringLiteral("Offset"), 0, I32Min, I32Max));
            c.Calibrations[g].Span = static_cast<int32_t>(
                item.integer(QStringLiteral("Span"), static_cast<int64_t>(NominalFullScaleCounts[g]), I32Min, I32Max));
            item.finish();
        }
    }
    r.finish();
}

QJsonObject calibrationJson(const TCalibrationSettings& c) {
    QJsonArray list;
    for (const auto& k : c.Calibrations)
        list.append(QJsonObject{{QStringLiteral("Offset"), k.Offset}, {QStringLiteral("Span"), k.Span}});
    return QJsonObject{{QStringLiteral("RecordVersion"), c.RecordVersion},
                       {QStringLiteral("CalibrationDate"), clockDateText(c.CalibrationDate)},
                       {QStringLiteral("Calibrations"), list}};
}

// A row has no earlier value to fall back on: missing sensitivities become 0, a missing model
// becomes empty text, and a missing UnitInfo is passed on as an empty object.
TAnalogSensorDefinition sensorRowFromJson(const QJsonObject& object, const QString& path) {
    TJsonObjectReader r(object, path);
    TAnalogSensorDefinition d;
    setTextField(d.Model, r.string(QStringLiteral("Model"), QString()));
    d.MinSens = static_cast<uint32_t>(r.integer(QStringLiteral("MinSens"), 0, 0, 0xFFFFFFFFLL));
    d.MaxSens = static_cast<uint32_t>(r.integer(QStringLiteral("MaxSens"), 0, 0, 0xFFFFFFFFLL));
    d.UnitInfo = unitInfoFromJson(r.object(QStringLiteral("UnitInfo")), r.pathOf(QStringLiteral("UnitInfo")));
    r.finish();
    return d;
}

void readSensorTable(TJsonObjectReader r, TInstrumentState& s) {
    // Read before the rows because it limits them. With the default of 32, a file that lists 33
    // rows must also raise TotalEntries.
    s.SensorTableCapacity =
        static_cast<uint8_t>(r.integer(QStringLiteral("TotalEntries"), s.SensorTableCapacity, 0, 255));
    const QString path = r.pathOf(QStringLiteral("Rows"));
    const QJsonArray rows = r.array(QStringLiteral("Rows"));
    if (rows.size() > s.SensorTableCapacity)
        throw EStateError(QStringLiteral("\"%1\" holds more rows than TotalEntries").arg(path));
    // The file's rows replace the table rather than add to it; without a "Rows" key the table ends
    // up empty.
    s.SensorTable.clear();
    for (qsizetype i = 0; i < rows.size(); ++i)
        s.SensorTable.push_back(sensorRowFromJson(objectAt(rows, i, path), QStringLiteral("%1[%2]").arg(path).arg(i)));
    r.finish();
}

QJsonObject sensorTableJson(const TInstrumentState& s) {
    QJsonArray rows;
    // The sensitivities are widened to qint64 because QJsonValue has no constructor for unsigned
    // 32-bit values, while an int could not hold the upper half of their range.
    for (const auto& d : s.SensorTable)
        rows.append(QJsonObject{{QStringLiteral("Model"), textField(d.Model)},
                                {QStringLiteral("MinSens"), static_cast<qint64>(d.MinSens)},
                                {QStringLiteral("MaxSens"), static_cast<qint64>(d.MaxSens)},
                                {QStringLiteral("UnitInfo"), unitInfoToJson(d.UnitInfo)}});
    return QJsonObject{{QStringLiteral("TotalEntries"), s.SensorTableCapacity}, {QStringLiteral("Rows"), rows}};
}

void readActual(TJsonObjectReader r, TLiveActual& a) {
    a.NowValue = static_cast<int32_t>(r.integer(QStringLiteral("NowValue"), a.NowValue, I32Min, I32Max));
    a.MinValue = static_cast<int32_t>(r.integer(QStringLiteral("MinValue"), a.MinValue, I32Min, I32Max));
    a.MaxValue = static_cast<int32_t>(r.integer(QStringLiteral("MaxValue"), a.MaxValue, I32Min, I32Max));
    // integer() works on a double, which holds every whole number exactly only up to 2^53 =
    // 9007199254740992, so the sum is limited to that rather than to the full 64-bit range.
    a.Summed = r.integer(QStringLiteral("Summed"), a.Summed, -(1LL << 53), 1LL << 53);
    a.Count = static_cast<int16_t>(r.integer(QStringLiteral("Count"), a.Count, -32768, 32767));
    // A boolean in the file but a number in the record, so it is converted both ways and ends up
    // as exactly 0 or 1.
    a.ValidValue = r.boolean(QStringLiteral("ValidValue"), a.ValidValue != 0) ? 1 : 0;
    r.finish();
}

void readIntegral(TJsonObjectReader r, TLiveIntegral& v) {
    // Here out is both fallback and target: its old value is passed in by value first, so a
    // missing key writes the same number back.
    auto field = [&](const char* name, int32_t& out) {
        out = static_cast<int32_t>(r.integer(QString::fromLatin1(name), out, I32Min, I32Max));
    };
    field("Total", v.Total);
    field("TotalCount", v.TotalCount);
    field("CurrentHour", v.CurrentHour);
    field("CurrentDay", v.CurrentDay);
    field("CurrentWeek", v.CurrentWeek);
    field("PrevHour", v.PrevHour);
    field("PrevDay", v.PrevDay);
    field("PrevWeek", v.PrevWeek);
    v.ValidValue = r.boolean(QStringLiteral("ValidValue"), v.ValidValue != 0) ? 1 : 0;
    r.finish();
}

void readSensor(TJsonObjectReader r, TSensor& s) {
    s.SensorStatus = static_cast<uint8_t>(r.integer(QStringLiteral("SensorStatus"), s.SensorStatus, 0, 255));
    s.SensorError = static_cast<uint8_t>(r.integer(QStringLiteral("SensorError"), s.SensorError, 0, 255));
    s.ErrorCount = static_cast<uint8_t>(r.integer(QStringLiteral("ErrorCount"), s.ErrorCount, 0, 255));
    setTextField(s.SensorModel, r.string(QStringLiteral("SensorModel"), textField(s.SensorModel)));
    s.Analog.Sensitivity = static_cast<uint32_t>(
        r.integer(QStringLiteral("Sensitivity"), s.Analog.Sensitivity, 0, 0xFFFFFFFFLL));
    // No key exists for the valid flag itself. Supplying UnitInfo sets it, and leaving UnitInfo
    // out keeps both the unit data and the flag as they were.
    if (r.has(QStringLiteral("UnitInfo"))) {
        s.SensorUnitInfo = unitInfoFromJson(r.object(QStringLiteral("UnitInfo")), r.pathOf(QStringLiteral("UnitInfo")));
        s.UnitInfovalid = 1;
    }
    r.finish();
}

void readFrontEnd(TJsonObjectReader r, TAnalogFrontEnd& fe) {
    // The limits are those of a signed 24-bit number, -2^23 to 2^23 - 1.
    fe.OffsetCounts = static_cast<int32_t>(r.integer(QStringLiteral("OffsetCounts"), fe.OffsetCounts, -8388608, 8388607));
    // In parts per million, 500000 is a gain error of one half, so the gain can be off by up to 50
    // % either way.
    fe.GainErrorPpm = static_cast<int32_t>(r.integer(QStringLiteral("GainErrorPpm"), fe.GainErrorPpm, -500000, 500000));
    fe.NoiseCounts = static_cast<int32_t>(r.integer(QStringLiteral("NoiseCounts"), fe.NoiseCounts, 0, 100000));
    fe.Seed = static_cast<uint64_t>(r.integer(QStringLiteral("Seed"), static_cast<int64_t>(fe.Seed), 0, I32Max));
    r.finish();
}

// Apart from Started, missing keys get fixed initial values instead of the current ones. A section
// holding only "Started": true has length 0 and CRC 0 but a running CRC of 0xFFFF, so isComplete()
// is still false.
void readFirmware(TJsonObjectReader r, TFirmwareState& f) {
    f.Started = r.boolean(QStringLiteral("Started"), f.Started);
    f.Definition.TotalLength = static_cast<uint32_t>(r.integer(QStringLiteral("TotalLength"), 0, 0, 0xFFFFFFFFLL));
    f.Definition.ChunkLength =
        static_cast<uint16_t>(r.integer(QStringLiteral("ChunkLength"), FIRMWARECHUNCKSIZE, 0, 65535));
    f.Definition.StartAddress = static_cast<uint32_t>(r.integer(QStringLiteral("StartAddress"), 0, 0, 0xFFFFFFFFLL));
    f.Definition.CRC = static_cast<uint16_t>(r.integer(QStringLiteral("CRC"), 0, 0, 65535));
    const QByteArray received = QByteArray::fromBase64(r.string(QStringLiteral("Received"), QString()).toLatin1());
    f.Received.assign(received.begin(), received.end());
    // The counters and the running CRC come from their own keys and are not recomputed from
    // Received. isComplete() depends on them, so an upload saved halfway needs them stored along
    // with its data. The limit 2^40 is well inside what a double holds exactly.
    f.ReceivedBlocks = static_cast<uint64_t>(r.integer(QStringLiteral("ReceivedBlocks"), 0, 0, 1LL << 40));
    f.ReceivedBytes = static_cast<uint64_t>(r.integer(QStringLiteral("ReceivedBytes"), 0, 0, 1LL << 40));
    f.ReceivedCRC = static_cast<uint16_t>(r.integer(QStringLiteral("ReceivedCRC"), 0xFFFF, 0, 65535));
    f.Cancelled = r.boolean(QStringLiteral("Cancelled"), false);
    f.Applied = r.boolean(QStringLiteral("Applied"), false);
    f.BumpVersionOnComplete = r.boolean(QStringLiteral("BumpVersionOnComplete"), false);
    r.finish();
}

QJsonObject firmwareJson(const TFirmwareState& f) {
    // JSON has no type for raw bytes, so Received is stored as base64 text, four characters for
    // every three bytes; readFirmware decodes it again.
    return QJsonObject{{QStringLiteral("Started"), f.Started},
                       {QStringLiteral("TotalLength"), static_cast<qint64>(f.Definition.TotalLength)},
                       {QStringLiteral("ChunkLength"), f.Definition.ChunkLength},
                       {QStringLiteral("StartAddress"), static_cast<qint64>(f.Definition.StartAddress)},
                       {QStringLiteral("CRC"), f.Definition.CRC},
                       {QStringLiteral("Received"),
                        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(f.Received.data()),
                                                       static_cast<qsizetype>(f.Received.size()))
                                                .toBase64())},
                       {QStringLiteral("ReceivedBlocks"), static_cast<qint64>(f.ReceivedBlocks)},
                       {QStringLiteral("ReceivedBytes"), static_cast<qint64>(f.ReceivedBytes)},
                       {QStringLiteral("ReceivedCRC"), f.ReceivedCRC},
                       {QStringLiteral("Cancelled"), f.Cancelled},
                       {QStringLiteral("Applied"), f.Applied},
                       {QStringLiteral("BumpVersionOnComplete"), f.BumpVersionOnComplete}};
}

} // namespace

// Must stay usable by itself, since an empty JSON object loads as these values. The sensor table
// stays empty with its capacity of 32.
TInstrumentState TInstrumentState::defaults() {
    TInstrumentState s;
    s.Factory.RecordVersion = 1;
    s.Factory.OEMType = oem_tolvik;
    s.Factory.FirmwareVersion = 12;
    s.Factory.HardwareVersion = 10;
    setTextField(s.Factory.SerialNumber, QStringLiteral("PY-0012345"));
    setTextField(s.Factory.DeviceName, QStringLiteral("PYRALO"));
    s.Calibration.RecordVersion = 1;
    s.Calibration.CalibrationDate = TClockDate{2023, 9, 18};
    // Offset 0 and the nominal span are also what readCalibration gives an item that omits them,
    // so the two places should change together.
    for (size_t g = 0; g < PGACount; ++g)
        s.Calibration.Calibrations[g] = {0, static_cast<int32_t>(NominalFullScaleCounts[g])};
    s.Compare = defaultCompare();
    // The values agree with each other: 45230 * 600 = 27138000 for 600 readings. The LL suffix
    // makes the product 64 bits wide.
    s.Actual = TLiveActual{45230, 1210, 98020, 45230LL * 600, 600, 1};
    s.Integral = TLiveIntegral{512340, 3600, 41230, 512340, 2876500, 38890, 498700, 3012000, 1};
    s.Sensor.SensorStatus = ssOK;
    s.Sensor.SensorError = se_none;
    setTextField(s.Sensor.SensorModel, QStringLiteral("CMP10"));
    s.Sensor.UnitInfovalid = 1;
    setTextField(s.Sensor.SensorUnitInfo.NormalUnit, QStringLiteral("W/m2"));
    setTextField(s.Sensor.SensorUnitInfo.IntegralUnit, QStringLiteral("Wh/m2"));
    s.Sensor.SensorUnitInfo.IntTimebase = 3600;
    s.Sensor.SensorUnitInfo.Decimals = 1;
    s.Sensor.SensorUnitInfo.FullScale = 200000;
    // Model and sensitivity repeat those of the analog sensor in defaultCompare(), so both
    // describe the same sensor.
    s.Sensor.Analog.Sensitivity = 8630;
    s.MemoryJson = QJsonObject{};
    return s;
}

// Saving writes MemoryJson, not Memory, so both must be replaced together; otherwise the erased
// records would return with the next load. Only the records-per-item setting is carried over into
// the new JSON.
void TInstrumentState::eraseMemory() {
    Memory.erase();
    MemoryJson = QJsonObject{{QStringLiteral("RecordsPerItem"), static_cast<qint64>(Memory.recordsPerItem())}};
}

// Replaces the corrections of all gains at once and leaves the record version and calibration date
// alone. The next save includes them through calibrationJson.
void TInstrumentState::setCorrections(const TAnalogInputCorrections& corrections) {
    Calibration.Calibrations = corrections;
}

// A missing section reads as an empty object, so its reader still runs and applies its fallbacks.
// The root reader has an empty path, which keeps top-level keys free of a leading dot in messages.
TInstrumentState instrumentStateFromJson(const QJsonObject& object) {
    TInstrumentState s = TInstrumentState::defaults();
    TJsonObjectReader r(object, QString());
    readFactory(TJsonObjectReader(r.object(kFactory), kFactory), s.Factory);
    readCalibration(TJsonObjectReader(r.object(kCalibration), kCalibration), s.Calibration);
    // 2^40 seconds is over 34,000 years either way, and is exact as a double.
    s.ClockOffsetSeconds = r.integer(kClock, 0, -(1LL << 40), 1LL << 40);
    readSensorTable(TJsonObjectReader(r.object(kSensorTable), kSensorTable), s);
    // compareInfoFromJson returns a whole new record instead of overlaying one, so it is called
    // only when the section exists; otherwise the default record would be lost.
    if (r.has(kCompare))
        s.Compare = compareInfoFromJson(r.object(kCompare), kCompare);
    s.RTCAdjustment = static_cast<uint16_t>(r.integer(kRTC, 0, 0, 65535));
    s.RTCAdjustmentEnabled = r.boolean(kRTCEnabled, false);
    readActual(TJsonObjectReader(r.object(kActual), kActual), s.Actual);
    readIntegral(TJsonObjectReader(r.object(kIntegral), kIntegral), s.Integral);
    readSensor(TJsonObjectReader(r.object(kSensor), kSensor), s.Sensor);
    s.Registering = r.boolean(kRegistering, false);
    s.InputVolts = r.number(kInputVolts, 0.0);
    readFrontEnd(TJsonObjectReader(r.object(kFrontEnd), kFrontEnd), s.FrontEnd);
    // The JSON is kept next to the parsed memory because it is what gets saved. Code that changes
    // Memory has to update MemoryJson too, as eraseMemory does.
    s.MemoryJson = r.object(kMemory);
    s.Memory = registrationMemoryFromJson(s.MemoryJson, kMemory);
    readFirmware(TJsonObjectReader(r.object(kFirmware), kFirmware), s.Firmware);
    r.finish();
    // Copied only after every section has been accepted, and only if present. A section missing
    // from the file therefore stays missing when saved, and the next load takes its defaults
    // again.
    for (const QString& key : {kCompare, kActual, kIntegral, kSensor, kFrontEnd})
        if (object.contains(key))
            s.UnchangedJson.insert(key, object.value(key));
    return s;
}

// Compare, Actual, Integral, Sensor and FrontEnd are written from UnchangedJson, not from their
// members. Code that starts to change one of these members must also give it an insert here.
QJsonObject instrumentStateToJson(const TInstrumentState& s) {
    QJsonObject o = s.UnchangedJson;
    o.insert(kFactory, factoryJson(s.Factory));
    o.insert(kCalibration, calibrationJson(s.Calibration));
    o.insert(kClock, static_cast<qint64>(s.ClockOffsetSeconds));
    o.insert(kSensorTable, sensorTableJson(s));
    o.insert(kRTC, s.RTCAdjustment);
    o.insert(kRTCEnabled, s.RTCAdjustmentEnabled);
    o.insert(kRegistering, s.Registering);
    o.insert(kInputVolts, s.InputVolts);
    o.insert(kMemory, s.MemoryJson);
    o.insert(kFirmware, firmwareJson(s.Firmware));
    return o;
}

TInstrumentState loadInstrumentState(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EStateError(QStringLiteral("cannot read state file %1: %2").arg(path, file.errorString()));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        throw EStateError(QStringLiteral("state file %1 is not valid JSON at offset %2: %3")
                              .arg(path)
                              .arg(error.offset)
                              .arg(error.errorString()));
    if (!doc.isObject())
        throw EStateError(QStringLiteral("state file %1 must hold a JSON object").arg(path));
    // Errors from the section readers name only the key, so the file name is added here. The
    // throws above already carry it and stay outside the try, so it is not added twice.
    try {
        return instrumentStateFromJson(doc.object());
    } catch (const EStateError& e) {
        throw EStateError(QStringLiteral("state file %1: %2").arg(path, QString::fromStdString(e.what())));
    }
}

// QSaveFile writes to a temporary file and replaces the target only in commit(), so a failure on
// the way leaves the previous state file intact.
void saveInstrumentState(const TInstrumentState& state, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw EStateError(QStringLiteral("cannot write state file %1: %2").arg(path, file.errorString()));
    // The result needs no check here: QSaveFile remembers a write error and commit() then returns
    // false.
    file.write(QJsonDocument(instrumentStateToJson(state)).toJson(QJsonDocument::Indented));
    if (!file.commit())
        throw EStateError(QStringLiteral("cannot write state file %1: %2").arg(path, file.errorString()));
}

} // namespace pyralo
