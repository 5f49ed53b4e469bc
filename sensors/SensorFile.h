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

QByteArray SensorFileText(const std::vector<TSensorRow>& rows);
// Throws ESensorTableError naming the line and field of the first fault: a
// foreign or damaged layout, a value out of range, a duplicate model.
std::vector<TSensorRow> ParseSensorFile(const QByteArray& content);

// Written to a temporary file and renamed over path, so a failure leaves the old
// file. A table holding a model twice is refused, as a load would refuse the file.
void SaveSensorFile(const QString& path, const std::vector<TSensorRow>& rows);
std::vector<TSensorRow> LoadSensorFile(const QString& path);

} // namespace pyralo
