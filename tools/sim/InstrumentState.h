// Everything the simulated instrument remembers, with its JSON form. Every key
// of the state file is optional; an unknown key or a value of the wrong kind is
// an EStateError whose message names the key.
#pragma once

#include "AnalogFrontEnd.h"
#include "JsonFields.h"
#include "QvTypes.h"
#include "RegistrationMemory.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <vector>

namespace pyralo {

// A firmware upload as far as it got: the definition, every data byte received
// (padding of the last block included), and the running CRC over the first
// TotalLength bytes that tells whether the image arrived whole.
struct TFirmwareState {
    bool Started = false;
    TFirmwareDefinition Definition{};
    std::vector<uint8_t> Received;
    uint64_t ReceivedBlocks = 0;
    uint64_t ReceivedBytes = 0;
    uint16_t ReceivedCRC = 0xFFFF;
    bool Cancelled = false;
    bool Applied = false;               // a complete image has been taken over
    bool BumpVersionOnComplete = false; // FirmwareVersion + 1 once applied

    bool isComplete() const {
        return Started && !Cancelled && ReceivedBytes >= Definition.TotalLength &&
               ReceivedCRC == Definition.CRC;
    }
};

struct TInstrumentState {
    TFactorySettings Factory{};
    TCalibrationSettings Calibration{}; // its corrections are the ones 33/34 read and write
    int64_t ClockOffsetSeconds = 0;     // instrument clock minus host clock
    uint8_t SensorTableCapacity = 32;
    TAnalogSensorDefinitions SensorTable;
    TCompareInfo Compare{};
    uint16_t RTCAdjustment = 0;
    bool RTCAdjustmentEnabled = false;
    TLiveActual Actual{};
    TLiveIntegral Integral{};
    TSensor Sensor{};
    bool Registering = false;
    double InputVolts = 0.0;
    TAnalogFrontEnd FrontEnd{};
    TRegistrationMemory Memory;
    TFirmwareState Firmware{};

    // Parts the instrument never changes are saved as they were given.
    QJsonObject UnchangedJson;
    QJsonObject MemoryJson;

    static TInstrumentState defaults();
    void eraseMemory();
    void setCorrections(const TAnalogInputCorrections& corrections);
};

TInstrumentState instrumentStateFromJson(const QJsonObject& object);
QJsonObject instrumentStateToJson(const TInstrumentState& state);

// File forms; errors name the file.
TInstrumentState loadInstrumentState(const QString& path);
void saveInstrumentState(const TInstrumentState& state, const QString& path);

} // namespace pyralo
