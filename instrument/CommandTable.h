// The instrument's command set as data: request code (the reply carries the same
// code), time-out in milliseconds, the message raised when no valid reply comes,
// and the payload size a reply must carry to be usable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pyralo {

struct TCommandSpec {
    uint8_t Code;
    int32_t TimeOut;
    const char* Message;
    size_t ReplySize;
};

namespace Cmd {
inline constexpr TCommandSpec GetFilledBytes{
    51, 1000, "Device did not return the number of bytes in the registration memory.", 4};
inline constexpr TCommandSpec EraseMemory{30, 4000, "Device did not erase.", 0};
inline constexpr TCommandSpec GetReadoutBlock{
    52, 10000, "Device did not return a datablock from the registration memory.", 0};
inline constexpr TCommandSpec AckAndGetReadoutBlock{
    53, 1000, "Device did not return a datablock from the registration memory.", 0};
inline constexpr TCommandSpec SetCalibrationMode{31, 1000, "Device did not accept calibration mode.", 1};
inline constexpr TCommandSpec GetPyraloTimeDate{40, 1000, "Device did not return time-date settings.", 8};
inline constexpr TCommandSpec SetPyraloTimeDate{41, 1000, "Device did not accept time-date settings.", 0};
inline constexpr TCommandSpec GetFactorySettings{5, 1000, "Device did not return settings.", 34};
inline constexpr TCommandSpec SetFactorySettings{6, 1000, "Device did not accept settings.", 0};
inline constexpr TCommandSpec GetAnalogInputCorrections{
    34, 1000, "Device did not return correction constants.", 56};
inline constexpr TCommandSpec SetAnalogInputCorrections{
    33, 1000, "Device did not accept correction constants.", 0};
inline constexpr TCommandSpec GetCalibrationSettings{
    3, 1000, "Device did not return calibration constants.", 62};
inline constexpr TCommandSpec SetCalibrationSettings{
    4, 1000, "Device did not accept calibration constants.", 0};
inline constexpr TCommandSpec EraseSensorTable{20, 1000, "Sensor table was not erased.", 0};
inline constexpr TCommandSpec AddAnalogSensorDefinition{
    24, 1000, "Device did not accept analog sensor table row.", 0};
inline constexpr TCommandSpec GetAnalogSensorTableRow{
    23, 1000, "Device did not return analog sensor table row.", 52};
inline constexpr TCommandSpec GetAnalogSensorTableInfo{
    22, 1000, "Device did not return analog sensor table info.", 2};
inline constexpr TCommandSpec GetPyraloIntegral{12, 1000, "Device did not return integrated values.", 33};
inline constexpr TCommandSpec GetPyraloActual{11, 1000, "Device did not return actual values.", 23};
inline constexpr TCommandSpec GetPyraloAnalogSample{32, 1000, "Device did not return an analog sample.", 8};
inline constexpr TCommandSpec GetPyraloSensor{10, 1000, "Device did not return sensor data.", 122};
inline constexpr TCommandSpec GetLatestCompare{13, 1000, "Device did not return latest compare data.", 104};
inline constexpr TCommandSpec EnableRTCAdjustment{
    31, 1000, "Device did not accept RTC adjustment enable/disable.", 0};
inline constexpr TCommandSpec SetRTCAdjustment{62, 1000, "Device did not accept RTC adjustment constant.", 0};
inline constexpr TCommandSpec GetRTCAdjustment{61, 1000, "Device did not return RTC adjustment constant.", 2};

inline constexpr TCommandSpec FirmwareStart{
    70, 5000, "Device did not return expected response for firmware start command.", 1};
inline constexpr TCommandSpec FirmwareData{71, 1000, "Device did not respond to firmware datablock.", 0};
inline constexpr TCommandSpec FirmwareCancel{
    72, 5000, "Device did not respond to firmware upload cancellation.", 0};
} // namespace Cmd

// Code of the analog samples the instrument streams on its own in calibration mode.
inline constexpr uint8_t ANALOGSAMPLECODE = 32;

// Requests that fence the line after a time-out, in order of preference; the
// first whose reply code is not outstanding is sent. All are plain reads that
// change nothing in the instrument, in any mode (also in the middle of a
// readout or in calibration mode), so none is a readout command (51 starts a
// readout, 52/53 move it on) and none is the streamed sample code 32. The first
// has the shortest reply of all reads (2 bytes after its code); when its code
// is outstanding itself, the next takes its place, and so on.
inline constexpr TCommandSpec FenceCommands[] = {Cmd::GetAnalogSensorTableInfo,
                                                 Cmd::GetRTCAdjustment, Cmd::GetPyraloTimeDate,
                                                 Cmd::GetFactorySettings};
// The error of a request that was not sent because its fence got no reply.
inline constexpr const char* FenceFailedMessage =
    "Device did not answer after an earlier time-out; the request was not sent.";

} // namespace pyralo
