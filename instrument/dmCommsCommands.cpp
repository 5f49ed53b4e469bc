// The instrument's commands on the Qt link: each is the session's command
// (LinkSessionCommands.cpp), with its failures as EConnectionException.
#include "dmComms.h"

namespace pyralo {

// Forward sets the pattern for the commands here: it runs the lambda at once and rethrows an
// ELinkFailure as EConnectionException with the same text. Other exception types pass through
// unchanged.
uint32_t TCommsData::GetFilledBytes() {
    return Forward([&] { return FSession.GetFilledBytes(); });
}

// Makes the same session call as GetFilledBytes, so the result is that byte count; the data itself
// is fetched through the block calls below.
uint32_t TCommsData::StartReadout() { return GetFilledBytes(); }

void TCommsData::EraseMemory() {
    Forward([&] { FSession.EraseMemory(); });
}

void TCommsData::GetReadoutBlock(std::vector<uint8_t>& Block) {
    // Block is assigned only after the session call has returned, so when it throws, the caller's
    // vector keeps its old contents. On success those contents are replaced, not appended to.
    Block = Forward([&] { return FSession.GetReadoutBlock(); });
}

void TCommsData::AckAndGetReadoutBlock(std::vector<uint8_t>& Block) {
    Block = Forward([&] { return FSession.AckAndGetReadoutBlock(); });
}

bool TCommsData::SetCalibrationMode(bool OnOff, TPGA PGA) {
    return Forward([&] { return FSession.SetCalibrationMode(OnOff, PGA); });
}

// Choosing a range also switches calibration mode on. The bool result is dropped here, so a caller
// who needs it must use SetCalibrationMode; a link failure still arrives as an exception.
void TCommsData::SetRange(TPGA Amp) { (void)SetCalibrationMode(true, Amp); }

TDateTime TCommsData::GetPyraloTimeDate() {
    return Forward([&] { return FSession.GetPyraloTimeDate(); });
}

TClockDateTime TCommsData::GetPyraloClock() {
    return Forward([&] { return FSession.GetPyraloClock(); });
}

TClockReading TCommsData::ReadClockAgainstPc() {
    // A link failure throws here, before the PC's clock is read, so no reading is made from only
    // one of the two clocks.
    const TClockDateTime instrument = GetPyraloClock();
    // Taken as the reply is in: the instrument read its clock a moment ago.
    return ClockReadingAt(instrument, QDateTime::currentDateTime());
}

void TCommsData::SetPyraloTimeDate(TDateTime Value) {
    Forward([&] { FSession.SetPyraloTimeDate(Value); });
}

TFactorySettings TCommsData::GetFactorySettings() {
    return Forward([&] { return FSession.GetFactorySettings(); });
}

void TCommsData::SetFactorySettings(const TFactorySettings& Value) {
    Forward([&] { FSession.SetFactorySettings(Value); });
}

TAnalogInputCorrections TCommsData::GetAnalogInputCorrections() {
    return Forward([&] { return FSession.GetAnalogInputCorrections(); });
}

void TCommsData::SetAnalogInputCorrections(const TAnalogInputCorrections& Value) {
    Forward([&] { FSession.SetAnalogInputCorrections(Value); });
}

TCalibrationSettings TCommsData::GetCalibrationSettings() {
    return Forward([&] { return FSession.GetCalibrationSettings(); });
}

void TCommsData::SetCalibrationSettings(const TCalibrationSettings& Value) {
    // The lambda holds Value by reference, which is enough because Forward calls it before
    // returning.
    Forward([&] { FSession.SetCalibrationSettings(Value); });
}

void TCommsData::EraseSensorTable() {
    Forward([&] { FSession.EraseSensorTable(); });
}

void TCommsData::AddAnalogSensorDefinition(const TAnalogSensorDefinition& Value) {
    Forward([&] { FSession.AddAnalogSensorDefinition(Value); });
}

TAnalogSensorDefinition TCommsData::GetAnalogSensorTableRow(int32_t Entry) {
    // Entry goes to the session as given; this layer applies no range of its own.
    return Forward([&] { return FSession.GetAnalogSensorTableRow(Entry); });
}

TAnalogSensorTableInfo TCommsData::GetAnalogSensorTableInfo() {
    return Forward([&] { return FSession.GetAnalogSensorTableInfo(); });
}

TLiveIntegral TCommsData::GetPyraloIntegral() {
    return Forward([&] { return FSession.GetPyraloIntegral(); });
}

TLiveActual TCommsData::GetPyraloActual() {
    return Forward([&] { return FSession.GetPyraloActual(); });
}

TAnalogInputSample TCommsData::GetPyraloAnalogSample() {
    return Forward([&] { return FSession.GetPyraloAnalogSample(); });
}

TSensor TCommsData::GetPyraloSensor(int32_t SensorNum) {
    // The instrument answers for its current sensor; the number is kept in the
    // signature for callers.
    (void)SensorNum;
    // Asking for sensor 1 or sensor 5 makes the same call, so the result must not be taken as
    // proof that the requested number was read.
    return Forward([&] { return FSession.GetPyraloSensor(); });
}

TCompareInfo TCommsData::GetLatestCompare() {
    return Forward([&] { return FSession.GetLatestCompare(); });
}

void TCommsData::EnableRTCAdjustment(bool Value) {
    Forward([&] { FSession.EnableRTCAdjustment(Value); });
}

void TCommsData::SetRTCAdjustment(uint16_t Value) {
    Forward([&] { FSession.SetRTCAdjustment(Value); });
}

uint16_t TCommsData::GetRTCAdjustment() {
    // A link failure leaves as an exception and not as a reserved return value, so a zero from
    // here is an adjustment value and needs no special check.
    return Forward([&] { return FSession.GetRTCAdjustment(); });
}

} // namespace pyralo
