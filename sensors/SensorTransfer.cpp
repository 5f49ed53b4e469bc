/*
 * Reads the sensor table over the link, turns it into grid rows, and writes grid rows back with a
 * fallback. A write first converts the rows and takes a copy of the current table through the same
 * read function that serves a load. That copy supplies the capacity limit, the count shown in the
 * question and the rows to restore. Both the write and the restore go through one erase-and-add
 * helper, so both are verified by the same row count.
 */
#include "SensorTransfer.h"

#include "dmComms.h"

namespace pyralo {

namespace {

// Tries the two exception types that carry their own QString message first; what() serves
// everything else, such as standard library errors.
QString ErrorText(const std::exception& e) {
    if (const auto* c = dynamic_cast<const EConnectionException*>(&e))
        return c->Message();
    if (const auto* s = dynamic_cast<const ESensorTableError*>(&e))
        return s->Message();
    return QString::fromStdString(e.what());
}

// Erase and add; throws on the first failure. Afterwards the instrument must
// report exactly these rows: an add it refused is answered all the same.
void ReplaceRows(TCommsData& link, const std::vector<TAnalogSensorDefinition>& definitions) {
    link.EraseSensorTable();
    for (const auto& d : definitions)
        link.AddAnalogSensorDefinition(d);
    // With 12 rows sent and 10 reported, this throws "took 10 of the 12 rows". An empty list
    // passes when the erase leaves 0 entries, so restoring an empty table works too.
    const int used = link.GetAnalogSensorTableInfo().UsedEntries;
    if (used != static_cast<int>(definitions.size()))
        throw ESensorTableError(
            QStringLiteral("The PYRALO took %1 of the %2 rows.").arg(used).arg(definitions.size()));
}

} // namespace

TInstrumentSensorTable ReadInstrumentSensorTable(TCommsData& link) {
    const TAnalogSensorTableInfo info = link.GetAnalogSensorTableInfo();
    TInstrumentSensorTable table;
    table.Used = info.UsedEntries;
    table.Capacity = info.TotalEntries;
    table.Definitions.reserve(info.UsedEntries);
    for (int i = 0; i < info.UsedEntries; ++i)
        table.Definitions.push_back(link.GetAnalogSensorTableRow(i));
    return table;
}

std::vector<TSensorRow> SensorRowsFromInstrument(const TInstrumentSensorTable& table) {
    std::vector<TSensorRow> rows;
    rows.reserve(table.Definitions.size());
    for (const auto& d : table.Definitions)
        rows.push_back(SensorRowFromDefinition(d));
    return rows;
}

bool WriteInstrumentSensorTable(TCommsData& link, const std::vector<TSensorRow>& rows,
                                const TConfirmSensorTableWrite& confirm,
                                std::vector<TSensorRow>* previousRows) {
    // Everything that can be checked is checked before the instrument changes.
    if (rows.empty())
        throw ESensorTransferError(
            QStringLiteral("The table has no rows; the PYRALO keeps its table."), false);
    std::vector<TAnalogSensorDefinition> definitions;
    TInstrumentSensorTable previous;
    try {
        // Conversion comes first, so a row that fails it ends the write before the table is read.
        definitions = DefinitionsFromSensorRows(rows);
        previous = ReadInstrumentSensorTable(link);
    } catch (const std::exception& e) {
        throw ESensorTransferError(ErrorText(e) + QStringLiteral(" The PYRALO keeps its table."),
                                   false);
    }
    // Filled before the capacity check and the question, so the caller has these rows even when
    // the write is then refused or declined.
    if (previousRows)
        *previousRows = SensorRowsFromInstrument(previous);
    // A table that exactly fills the capacity passes: with 20 entries, 20 rows go on and 21 throw.
    if (static_cast<int>(definitions.size()) > previous.Capacity)
        throw ESensorTransferError(
            QStringLiteral("The PYRALO holds at most %1 sensors; the table has %2. "
                           "The PYRALO keeps its table.")
                .arg(previous.Capacity)
                .arg(definitions.size()),
            false);
    // An empty confirm counts as consent.
    if (confirm && !confirm(static_cast<int>(previous.Definitions.size()),
                            static_cast<int>(definitions.size())))
        return false;
    // The question may have stayed open while the cable went.
    if (!link.Connected())
        throw ESensorTransferError(
            QStringLiteral(
                "The PYRALO was disconnected before its table was erased; it keeps its table."),
            false);

    try {
        ReplaceRows(link, definitions);
        return true;
    } catch (const std::exception& e) {
        // Kept before the restore is tried, since a failing restore reports both reasons.
        const QString reason = ErrorText(e);
        try {
            ReplaceRows(link, previous.Definitions);
        } catch (const std::exception& restore) {
            throw ESensorTransferError(
                reason +
                    QStringLiteral(
                        " Writing back its previous %1 rows failed too (%2): the PYRALO's sensor "
                        "table is left partly written.")
                        .arg(previous.Definitions.size())
                        .arg(ErrorText(restore)),
                true);
        }
        throw ESensorTransferError(
            reason + QStringLiteral(" The PYRALO holds its previous table again (%1 rows).")
                         .arg(previous.Definitions.size()),
            false);
    }
}

} // namespace pyralo
