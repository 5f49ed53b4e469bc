// Moving the analog sensor table between the instrument and the PC.
//
// Writing replaces the instrument's table (erase, then add row by row), so it
// is guarded: every row is converted and the capacity checked before the erase,
// the instrument's rows are read just before it, and on any failure after it
// those rows are written back. The caller learns whether that worked.
#pragma once

#include "SensorRow.h"

#include <QString>

#include <functional>
#include <vector>

namespace pyralo {

class TCommsData;

inline constexpr char SensorTableTransferredText[] = "Sensor table transferred.";
inline constexpr char SensorTableNotTransferredText[] = "Sensor table not transferred.";

struct TInstrumentSensorTable {
    int Used = 0;
    int Capacity = 0;
    std::vector<TAnalogSensorDefinition> Definitions; // in the instrument's order
};

// Reads every row; throws the link's EConnectionException on failure.
TInstrumentSensorTable ReadInstrumentSensorTable(TCommsData& link);

// Rows in table order; the instrument's order of a load.
std::vector<TSensorRow> SensorRowsFromInstrument(const TInstrumentSensorTable& table);

// Why a write did not happen, and in what state it left the instrument.
class ESensorTransferError : public ESensorTableError {
public:
    ESensorTransferError(const QString& reason, bool instrumentChanged)
        : ESensorTableError(reason), FInstrumentChanged(instrumentChanged) {}
    // False when the instrument holds the table it had before.
    bool InstrumentChanged() const { return FInstrumentChanged; }

private:
    bool FInstrumentChanged;
};

// Asked once every row passed its checks, just before the erase, with the rows
// the instrument holds and the rows that replace them; false keeps its table.
using TConfirmSensorTableWrite = std::function<bool(int instrumentRows, int tableRows)>;

// Replaces the instrument's table with rows (already in table order); false
// when confirm declined. Throws ESensorTransferError whose message is the
// reason and, after the erase, what the instrument now holds. previousRows,
// when given, receives the rows the instrument held, once they were read.
bool WriteInstrumentSensorTable(TCommsData& link, const std::vector<TSensorRow>& rows,
                                const TConfirmSensorTableWrite& confirm = {},
                                std::vector<TSensorRow>* previousRows = nullptr);

} // namespace pyralo
