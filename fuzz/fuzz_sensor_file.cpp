// Feeds arbitrary bytes to the sensor file reader, as a file brought from
// another PC could hold them. What it accepts must be written and read back
// unchanged, and every accepted row can be checked against the instrument.
#include "SensorFile.h"

#include <QByteArray>

#include <cstdlib>

using namespace pyralo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::vector<TSensorRow> rows;
    try {
        rows = ParseSensorFile(bytes);
    } catch (const ESensorTableError&) {
        return 0;
    }
    if (ParseSensorFile(SensorFileText(rows)) != rows)
        std::abort();
    for (const TSensorRow& row : rows)
        (void)SensorRowFaults(row);
    try {
        (void)DefinitionsFromSensorRows(rows);
    } catch (const ESensorTableError&) {
    }
    return 0;
}
