// What an exported registration holds, worked out once for every file format:
// labels, channel descriptions, headings, row values and worksheet division.
// The writers only decide how each piece is spelled in their format.
#pragma once

#include "ExportSelection.h"
#include "FileParser.h"
#include "Totals.h"

#include <QString>

#include <vector>

namespace pyralo {

// The instrument the registrations came from, as shown in the main window.
struct TExportIdentity {
    QString PyraloSerial;
    QString PyraloCalibrated;
};

// Choices of one export beyond the data and the instrument.
struct TExportSettings {
    // Seconds added to every time the export writes: registration starts, row
    // times and worksheet names (the instrument's clock offset taken off, say).
    int64_t TimeShiftSeconds = 0;
    // The totals of the exported rows follow them: a block after the last
    // registration in CSV, worksheets after theirs in a workbook. Their periods
    // are the instrument's clock's, as the totals are, shift or no shift.
    std::optional<TTotalsPeriod> TotalsPer;
    // Value moved by the shift; not a decodable value when that leaves the calendar.
    TDateTime Shifted(TDateTime Value) const;
};

namespace ExportLabels {
inline const QString Start = QStringLiteral("Registration start date and time");
inline const QString Interval = QStringLiteral("Interval (s)");
inline const QString ChannelCount = QStringLiteral("Number of channels");
inline const QString PyraloSerial = QStringLiteral("PYRALO Serial");
inline const QString PyraloCalibrated = QStringLiteral("PYRALO calibration date");
inline const QString SensorModel = QStringLiteral("Sensor model");
inline const QString SerialNumber = QStringLiteral("Serial number");
inline const QString Sensitivity = QStringLiteral("Sensitivity (nV)");
inline const QString CalibratedOn = QStringLiteral("Sensor calibrated on");
inline const QString MeasuredUnits = QStringLiteral("Measured units");
inline const QString Time = QStringLiteral("Time");
inline const QString Minimum = QStringLiteral("Minimum");
inline const QString Average = QStringLiteral("Average");
inline const QString Maximum = QStringLiteral("Maximum");
inline const QString Pulses = QStringLiteral("Pulses");
} // namespace ExportLabels

// "Smart sensor 1" ... "Smart sensor 5", "Temperature sensor", "Analog sensor", "Pulse input".
QString ChannelTitle(TSensorType Channel);

// One line of the channel table. Fields a channel does not have stay empty.
struct TChannelDescription {
    TSensorType Channel = stSmart0;
    QString Model;
    QString SerialNumber;
    QString Sensitivity;
    bool HasCalibrationDate = false;
    TDateTime CalibrationDate = 0;
    QString Unit;
};

std::vector<TChannelDescription> DescribeChannels(const TMeasurementSerie& Serie);

// Value columns of a row: Min, Avg, Max per measuring channel, one for the pulse count.
int ValueColumnsOf(TSensorType Channel);
int ValueColumnCount(const TMeasurementSerie& Serie);
// The values of one time step in column order; Out is resized to ValueColumnCount.
void StepValues(const TMeasurementSerie& Serie, size_t Step, std::vector<double>& Out);

// --- Workbooks ---------------------------------------------------------------
// Rows and columns count from 0. The first worksheet of a registration starts with
// the header block; a registration too long for one worksheet continues on further
// worksheets that repeat the two heading rows.

int FirstSheetHeadingRow(const TMeasurementSerie& Serie); // row of the channel titles
constexpr int ChannelTableRow = 3;                         // "Sensor model" ...
constexpr int HeadingRowCount = 2;                         // titles, then "Time" ...

struct TWorksheetPart {
    const TMeasurementSerie* Serie = nullptr;
    QString Name;
    bool First = true;     // holds the header block
    size_t FirstStep = 0;  // time steps FirstStep .. FirstStep + StepCount - 1
    size_t StepCount = 0;
    int HeadingRow = 0;    // row of the channel titles; data follows two rows later
};

// Splits every registration into worksheets of at most MaxRows rows, named after
// the start ("yyyy-MM-dd HH.mm.ss", ':' being forbidden in worksheet names; moved
// as Settings shift the times), continuations with " (2)", " (3)"..., all names
// valid and unique.
std::vector<TWorksheetPart> PlanWorksheets(const std::vector<TMeasurementSerie>& Series,
                                           int MaxRows, const TExportSettings& Settings = {});
// The same for the pieces of a selection: each piece's rows, from its first step.
std::vector<TWorksheetPart> PlanWorksheets(const std::vector<TExportPiece>& Pieces, int MaxRows,
                                           const TExportSettings& Settings = {});

// Column widths (in characters) that fit the labels of the header block.
struct TColumnWidth {
    int Column;
    double Width;
};
std::vector<TColumnWidth> HeaderColumnWidths();

} // namespace pyralo
