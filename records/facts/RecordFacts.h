// The fields of each event kind, taken from the instrument's and the flows' own
// types, so the window and pyralo2-cli record an event the same way: each flow
// makes one call, RecordEvent(kind, instrument, payload).
#pragma once

#include "ConnectedFacts.h"
#include "RecordEvent.h"
#include "StationRecorder.h"

#include "FirmwareUpload.h"
#include "QvTypes.h"
#include "SensorRow.h"
#include "SensorTransfer.h"

#include <QJsonArray>
#include <QJsonObject>

#include <optional>
#include <vector>

namespace pyralo {

class TCommsData;
class TParser;

// file: the download as kept on disk (its SHA-256 is read from there).
QJsonObject DownloadPayload(const QString& file, const TParser& parser, bool partial);
QJsonObject DownloadPayload(const QString& file, const TRegistrations& registrations, bool partial);
QJsonObject SensorTablePayload(const std::vector<TSensorRow>& before,
                               const std::vector<TSensorRow>& after);
QJsonObject ComparisonPayload(const QStringList& lines);
QJsonObject FirmwareUploadPayload(const QString& file, const TFirmwareDefinition& image,
                                  uint32_t sentBytes, const QString& result);
QJsonObject FactorySettingsPayload(const TFactorySettings& before, const TFactorySettings& after);

// SAVE TO PYRALO and `sensors put`: names the instrument, replaces its table as
// WriteInstrumentSensorTable does and, once it is replaced, records the rows it
// held and the rows it holds now. Returns and throws as WriteInstrumentSensorTable.
bool WriteSensorTableRecorded(TCommsData& link, const std::vector<TSensorRow>& rows,
                              const TConfirmSensorTableWrite& confirm = {});

// A firmware upload that reached the instrument, as the firmware window and
// `firmware upload` record it. instrument: what the instrument reports after a
// completed upload; empty when nothing more was asked of it.
void RecordFirmwareUpload(const QString& file, const TFirmwareDefinition& image,
                          const QString& port, uint32_t sentBytes, const QString& result,
                          const TRecordedInstrument& instrument = {});

// The SHA-256 of a file in lower-case hex; empty when it cannot be read.
QString FileSha256(const QString& file);

// Text for the outcome of a firmware upload, and for one the link cut off.
QString FlashOutcomeName(TFlashOutcome outcome);
QString FlashInterruptedName(const QString& why);

} // namespace pyralo
