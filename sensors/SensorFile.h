// Sensor definition files: the table as pretty-printed XML with its field
// definitions (name, type, size), its index on the model, and its rows.
//
//   <PyraloSensorTable version="1">
//     <Fields><Field name="sensor_model" type="text" size="13"/> ...</Fields>
//     <Index name="ModelIdx" field="sensor_model"/>
//     <Rows><Row sensor_model="CMP10" sensor_minsens="7" .../> ...</Rows>
//   </PyraloSensorTable>
#pragma once

#include "SensorRow.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace pyralo {

// No sensor table comes near this: 255 rows take about 60 KB.
constexpr qsizetype MaxSensorFileSize = 1024 * 1024;

QByteArray SensorFileText(const std::vector<TSensorRow>& rows);
// Throws ESensorTableError naming the line and field of the first fault: a
// foreign or damaged layout, a value the field cannot hold (a control character
// in a text too), a duplicate model, more rows than any instrument holds, more
// than MaxSensorFileSize bytes.
std::vector<TSensorRow> ParseSensorFile(const QByteArray& content);

// Written to a temporary file and renamed over path, so a failure leaves the old
// file. A table the load would refuse (a model twice, a control character) is
// refused.
void SaveSensorFile(const QString& path, const std::vector<TSensorRow>& rows);
// Only a regular file of at most MaxSensorFileSize bytes is read.
std::vector<TSensorRow> LoadSensorFile(const QString& path);

} // namespace pyralo
