// The instrument's commands, each one transaction built from the command table.
// The Qt link (TCommsData) forwards to these; the small client calls them directly.
#include "LinkSession.h"

#include "ByteCursor.h"
#include "ClockRange.h"

#include <array>

namespace pyralo {

namespace {

template <size_t N> struct TPayload {
    std::array<uint8_t, N> bytes{};
    TByteWriter writer{bytes};
    std::span<const uint8_t> span() const { return std::span(bytes.data(), writer.position()); }
};

template <typename Record> std::array<uint8_t, Record::Size> encoded(const Record& r) {
    std::array<uint8_t, Record::Size> out{};
    r.encode(out);
    return out;
}

} // namespace

uint32_t TLinkSession::GetFilledBytes() {
    const auto reply = Transact(Cmd::GetFilledBytes);
    return TByteReader(reply).u32();
}

void TLinkSession::EraseMemory() {
    TPayload<2> p;
    p.writer.u16(Secrets.EraseGuard);
    Transact(Cmd::EraseMemory, p.span());
}

std::vector<uint8_t> TLinkSession::GetReadoutBlock() {
    return Transact(Cmd::GetReadoutBlock);
}

std::vector<uint8_t> TLinkSession::AckAndGetReadoutBlock() {
    return Transact(Cmd::AckAndGetReadoutBlock);
}

bool TLinkSession::SetCalibrationMode(bool OnOff, TPGA PGA) {
    const uint8_t payload[2] = {static_cast<uint8_t>(OnOff ? 1 : 0), static_cast<uint8_t>(PGA)};
    const auto reply = Transact(Cmd::SetCalibrationMode, payload);
    return reply[0] != 0;
}

TDateTime TLinkSession::GetPyraloTimeDate() {
    return ClockDateTime2DateTime(GetPyraloClock());
}

TClockDateTime TLinkSession::GetPyraloClock() {
    return TransactRecord<TClockDateTime>(Cmd::GetPyraloTimeDate);
}

void TLinkSession::SetPyraloTimeDate(TDateTime Value) {
    // An invalid date converts to 0 (1899-12-30): never send that to the clock.
    if (!ClockCanHold(Value))
        throw ERangeError("The instrument's clock cannot be set to this date; it takes years " +
                          std::to_string(MinClockYear) + " to " + std::to_string(MaxClockYear) +
                          ".");
    Transact(Cmd::SetPyraloTimeDate, encoded(DateTime2ClockDateTime(Value)));
}

TFactorySettings TLinkSession::GetFactorySettings() {
    return TransactRecord<TFactorySettings>(Cmd::GetFactorySettings);
}

void TLinkSession::SetFactorySettings(const TFactorySettings& Value) {
    TPayload<4 + TFactorySettings::Size> p;
    p.writer.u32(Secrets.FactoryAccessWord);
    const auto record = encoded(Value);
    p.writer.bytes(record.data(), record.size());
    Transact(Cmd::SetFactorySettings, p.span());
}

TAnalogInputCorrections TLinkSession::GetAnalogInputCorrections() {
    return TransactRecord<TAnalogInputCorrections>(Cmd::GetAnalogInputCorrections);
}

void TLinkSession::SetAnalogInputCorrections(const TAnalogInputCorrections& Value) {
    Transact(Cmd::SetAnalogInputCorrections, encoded(Value));
}

TCalibrationSettings TLinkSession::GetCalibrationSettings() {
    return TransactRecord<TCalibrationSettings>(Cmd::GetCalibrationSettings);
}

void TLinkSession::SetCalibrationSettings(const TCalibrationSettings& Value) {
    TPayload<4 + TCalibrationSettings::Size> p;
    p.writer.u32(Secrets.CalibrationAccessWord);
    const auto record = encoded(Value);
    p.writer.bytes(record.data(), record.size());
    Transact(Cmd::SetCalibrationSettings, p.span());
}

void TLinkSession::EraseSensorTable() {
    TPayload<2> p;
    p.writer.u16(Secrets.EraseGuard);
    Transact(Cmd::EraseSensorTable, p.span());
}

void TLinkSession::AddAnalogSensorDefinition(const TAnalogSensorDefinition& Value) {
    Transact(Cmd::AddAnalogSensorDefinition, encoded(Value));
}

TAnalogSensorDefinition TLinkSession::GetAnalogSensorTableRow(int32_t Entry) {
    if (Entry < 0 || Entry > 255)
        throw ERangeError("Sensor table entry " + std::to_string(Entry) +
                          " is out of range 0..255.");
    const uint8_t payload[1] = {static_cast<uint8_t>(Entry)};
    return TransactRecord<TAnalogSensorDefinition>(Cmd::GetAnalogSensorTableRow, payload);
}

TAnalogSensorTableInfo TLinkSession::GetAnalogSensorTableInfo() {
    return TransactRecord<TAnalogSensorTableInfo>(Cmd::GetAnalogSensorTableInfo);
}

TLiveIntegral TLinkSession::GetPyraloIntegral() {
    return TransactRecord<TLiveIntegral>(Cmd::GetPyraloIntegral);
}

TLiveActual TLinkSession::GetPyraloActual() {
    return TransactRecord<TLiveActual>(Cmd::GetPyraloActual);
}

TAnalogInputSample TLinkSession::GetPyraloAnalogSample() {
    return TransactRecord<TAnalogInputSample>(Cmd::GetPyraloAnalogSample);
}

TSensor TLinkSession::GetPyraloSensor() {
    // The request is the command code alone; the instrument answers for its
    // current sensor.
    return TransactRecord<TSensor>(Cmd::GetPyraloSensor);
}

TCompareInfo TLinkSession::GetLatestCompare() {
    return TransactRecord<TCompareInfo>(Cmd::GetLatestCompare);
}

void TLinkSession::EnableRTCAdjustment(bool Value) {
    const uint8_t payload[1] = {static_cast<uint8_t>(Value ? 1 : 0)};
    Transact(Cmd::EnableRTCAdjustment, payload);
}

void TLinkSession::SetRTCAdjustment(uint16_t Value) {
    TPayload<2> p;
    p.writer.u16(Value);
    Transact(Cmd::SetRTCAdjustment, p.span());
}

uint16_t TLinkSession::GetRTCAdjustment() {
    const auto reply = Transact(Cmd::GetRTCAdjustment);
    return TByteReader(reply).u16();
}

} // namespace pyralo
