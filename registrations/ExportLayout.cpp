/*
 * Turns decoded registrations into pieces that no file format has a say in: channel table lines,
 * row values and worksheet divisions. Descriptions, column counts and values all follow the
 * channel order of the series, which is what keeps titles and numbers in the same columns.
 * Worksheets are planned from pieces of time steps; whole registrations are first wrapped as
 * pieces and take the same path. The parts point to the series instead of holding them, so the
 * series must outlive the plan.
 */
#include "ExportLayout.h"
#include "WallClock.h"

#include "WorksheetName.h"

#include <QDateTime>


#include <algorithm>
#include <limits>
#include <stdexcept>

namespace pyralo {

QString ChannelTitle(TSensorType Channel) {
    switch (Channel) {
    case stSmart0:
    case stSmart1:
    case stSmart2:
    case stSmart3:
    // The number is the enum value plus one, so the titles rely on the smart channels being
    // numbered from 0 without gaps.
    case stSmart4: return QStringLiteral("Smart sensor %1").arg(int(Channel) + 1);
    case stTemperature: return QStringLiteral("Temperature sensor");
    case stAnalog: return QStringLiteral("Analog sensor");
    case stPulse: return QStringLiteral("Pulse input");
    }
    throw std::invalid_argument("unknown channel " + std::to_string(int(Channel)));
}

namespace {

const TDigitalSensorInfo& digitalInfo(const TSensorInfo& info, TSensorType channel) {
    switch (channel) {
    case stSmart0: return info.Smart0;
    case stSmart1: return info.Smart1;
    case stSmart2: return info.Smart2;
    case stSmart3: return info.Smart3;
    case stSmart4: return info.Smart4;
    // Meant for stTemperature, but an analog or pulse channel would end here too; the caller must
    // sort those out first.
    default: return info.Temperature;
    }
}

} // namespace

std::vector<TChannelDescription> DescribeChannels(const TMeasurementSerie& Serie) {
    const TRegistrationHeader& h = Serie.Header();
    std::vector<TChannelDescription> lines;
    for (TSensorType k : Serie.ChannelOrder()) {
        TChannelDescription d;
        d.Channel = k;
        d.Unit = textField(h.UnitInfo[k].NormalUnit);
        if (k == stAnalog) {
            d.Model = textField(h.SensorInfo.Analog.SensorModel);
            d.Sensitivity = QString::number(h.SensorInfo.Analog.Sensitivity);
        } else if (k == stPulse) {
            d.Model = textField(h.SensorInfo.Pulse.PulseDescription);
        } else {
            const TDigitalSensorInfo& info = digitalInfo(h.SensorInfo, k);
            d.Model = textField(info.SensorModel);
            d.SerialNumber = QString::number(info.SensorSerial);
            // Set for digital sensors only. It tells a real date from the field's default of 0.
            d.HasCalibrationDate = true;
            d.CalibrationDate = ClockDate2Date(info.SensorCalDate);
        }
        lines.push_back(d);
    }
    return lines;
}

int ValueColumnsOf(TSensorType Channel) {
    return Channel == stPulse ? 1 : 3;
}

// Two smart sensors and a pulse input give 3 + 3 + 1 = 7.
int ValueColumnCount(const TMeasurementSerie& Serie) {
    int n = 0;
    for (TSensorType k : Serie.ChannelOrder())
        n += ValueColumnsOf(k);
    return n;
}

void StepValues(const TMeasurementSerie& Serie, size_t Step, std::vector<double>& Out) {
    Out.resize(static_cast<size_t>(ValueColumnCount(Serie)));
    const TSampleList& samples = Serie.Samples();
    const size_t channels = Serie.ChannelOrder().size();
    size_t column = 0;
    // Samples lie step after step, one per channel in channel order: with 3 channels, step 2 is
    // samples 6 to 8. Step is not checked against the number of steps here, so the caller must
    // keep it below that.
    for (size_t i = Step * channels, end = i + channels; i < end; ++i) {
        const TSample s = samples[i];
        if (s.SensorType() == stPulse) {
            Out[column++] = s.GetAvg();
        } else {
            Out[column++] = s.GetMin();
            Out[column++] = s.GetAvg();
            Out[column++] = s.GetMax();
        }
    }
}

TDateTime TExportSettings::Shifted(TDateTime Value) const {
    // Without a shift the value goes back untouched, with no rounding from a conversion.
    if (TimeShiftSeconds == 0)
        return Value;
    const TDateTime moved = Value + static_cast<double>(TimeShiftSeconds) / 86400.0;
    // Both ends must be at or after day 0. For example 0.25 (06:00 on day 0) moved back 12 hours
    // gives -0.25, which again reads as 06:00 on day 0; 18:00 on the day before is written -1.75.
    if (Value >= 0 && moved >= 0)
        return moved;
    // Before 1899-12-30 a date-time counts its time of day away from the date, so
    // adding would move it the wrong way: moved through the calendar instead.
    const QDateTime t = DateTimeToQDateTime(Value);
    const QDateTime m = t.isValid() ? t.addSecs(TimeShiftSeconds) : QDateTime();
    // NaN stands for a time that has no date within the years 1 to 9999.
    if (!m.isValid() || m.date().year() < 1 || m.date().year() > 9999)
        return std::numeric_limits<double>::quiet_NaN();
    return QDateTimeToDateTime(m);
}

// With 2 channels this is 3 + 1 + 2 + 1 = 7: channel lines in rows 4 and 5, row 6 empty, titles in
// row 7, data from row 9.
int FirstSheetHeadingRow(const TMeasurementSerie& Serie) {
    // Label row, value row, empty row, channel table with its heading, empty row.
    return ChannelTableRow + 1 + static_cast<int>(Serie.ChannelOrder().size()) + 1;
}

std::vector<TWorksheetPart> PlanWorksheets(const std::vector<TMeasurementSerie>& Series,
                                           int MaxRows, const TExportSettings& Settings) {
    std::vector<TExportPiece> pieces;
    pieces.reserve(Series.size());
    for (size_t r = 0; r < Series.size(); ++r)
        pieces.push_back({&Series[r], r, 0, Series[r].StepCount()});
    return PlanWorksheets(pieces, MaxRows, Settings);
}

std::vector<TWorksheetPart> PlanWorksheets(const std::vector<TExportPiece>& Pieces, int MaxRows,
                                           const TExportSettings& Settings) {
    std::vector<TWorksheetPart> parts;
    QStringList names;
    for (const TExportPiece& piece : Pieces) {
        const TMeasurementSerie& serie = *piece.Serie;
        // The name comes from the registration's start even when the piece begins at a later step.
        const QString wanted = DateTimeText(Settings.Shifted(serie.StartDateTime()));
        // An end position, not a count: one past the last step of the piece.
        const size_t steps = piece.FirstStep + piece.StepCount;
        size_t done = piece.FirstStep;
        int part = 1;
        // The body runs at least once, so a piece without steps still gets a worksheet with its
        // headings.
        do {
            TWorksheetPart p;
            p.Serie = &serie;
            p.First = part == 1;
            p.HeadingRow = p.First ? FirstSheetHeadingRow(serie) : 0;
            const int dataRows = MaxRows - p.HeadingRow - HeadingRowCount;
            // With no room for data the loop would never advance, and a negative number would turn
            // huge in the cast below.
            if (dataRows <= 0)
                throw std::invalid_argument("a worksheet of " + std::to_string(MaxRows) +
                                            " rows cannot hold the registration's headings");
            p.FirstStep = done;
            // With 20 rows a sheet, 2 channels and 30 steps, the first sheet takes 20 - 7 - 2 = 11
            // steps, the second 20 - 2 = 18 and the third the last one.
            p.StepCount = std::min(steps - done, static_cast<size_t>(dataRows));
            p.Name = MakeWorksheetName(wanted, names, part);
            // The list runs across all pieces, so registrations that start in the same second also
            // get different names.
            names << p.Name;
            done += p.StepCount;
            ++part;
            parts.push_back(p);
        } while (done < steps);
    }
    return parts;
}

std::vector<TColumnWidth> HeaderColumnWidths() {
    using namespace ExportLabels;
    // Columns A to I hold the first label row, A to E the channel table heading.
    const QString labels[][2] = {{Start, SensorModel}, {{}, SerialNumber},
                                 {Interval, Sensitivity}, {{}, CalibratedOn},
                                 {ChannelCount, MeasuredUnits}, {{}, {}},
                                 {PyraloSerial, {}}, {{}, {}},
                                 {PyraloCalibrated, {}}};
    std::vector<TColumnWidth> widths;
    for (int col = 0; col < 9; ++col) {
        // The longer of the two labels sharing a column decides: in column 2 "Sensitivity (nV)"
        // with 16 characters beats "Interval (s)" with 12, giving a width of 18. Columns 5 and 7
        // have no label and get no entry.
        const qsizetype chars = std::max(labels[col][0].size(), labels[col][1].size());
        if (chars > 0)
            widths.push_back({col, static_cast<double>(chars) + 2});
    }
    return widths;
}

} // namespace pyralo
