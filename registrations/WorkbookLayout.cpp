/*
 * Places the cells of exported registrations on a workbook sink, whatever the file format behind
 * it. PlanWorksheets decides how the pieces are cut into sheets, and the loop in
 * WriteWorkbookLayout follows that plan. The first sheet of a registration begins with a block of
 * details and a channel table; all sheets get the two heading rows and their share of the time
 * steps. Extent, widths and cells must go out in that order, with rows ascending, because a
 * streaming sink cannot go back.
 */
#include "WorkbookLayout.h"

#include <algorithm>

namespace pyralo {

namespace {

void writeHeaderBlock(const TMeasurementSerie& serie, const TExportIdentity& identity,
                      const TExportSettings& settings, TWorkbookSink& sink) {
    using namespace ExportLabels;
    for (const TColumnWidth& w : HeaderColumnWidths())
        sink.setColumnWidth(w.Column, w.Width);

    // The index in this array is the column, and the values in row 1 use the same positions. The
    // empty entries are the gaps between them and are still sent as labels, leaving it to the sink
    // whether they become cells.
    const QString labels[] = {Start, {}, Interval, {}, ChannelCount, {},
                              ExportLabels::PyraloSerial, {}, ExportLabels::PyraloCalibrated};
    for (int col = 0; col < 9; ++col)
        sink.label(0, col, labels[col]);

    sink.dateTime(1, 0, settings.Shifted(serie.StartDateTime()));
    sink.label(1, 1, {});
    sink.number(1, 2, serie.Header().Interval);
    sink.label(1, 3, {});
    sink.number(1, 4, serie.ActiveChannelCount());
    sink.label(1, 5, {});
    sink.label(1, 6, identity.PyraloSerial);
    sink.label(1, 7, {});
    sink.label(1, 8, identity.PyraloCalibrated);

    const QString tableLabels[] = {SensorModel, SerialNumber, Sensitivity, CalibratedOn,
                                   MeasuredUnits};
    for (int col = 0; col < 5; ++col)
        sink.label(ChannelTableRow, col, tableLabels[col]);

    int row = ChannelTableRow + 1;
    for (const TChannelDescription& d : DescribeChannels(serie)) {
        sink.label(row, 0, d.Model);
        sink.label(row, 1, d.SerialNumber);
        sink.label(row, 2, d.Sensitivity);
        // A channel without a calibration date gets an empty label, not a date made from an unset
        // value.
        if (d.HasCalibrationDate)
            sink.date(row, 3, d.CalibrationDate);
        else
            sink.label(row, 3, {});
        sink.label(row, 4, d.Unit);
        ++row;
    }
}

void writeHeadings(const TMeasurementSerie& serie, int row, TWorkbookSink& sink) {
    using namespace ExportLabels;
    sink.label(row, 0, {});
    int col = 1;
    for (TSensorType k : serie.ChannelOrder()) {
        if (k == stPulse)
            sink.label(row, col, ChannelTitle(k));
        else
            sink.mergedLabel(row, col, col + 2, ChannelTitle(k));
        // The step must match the second heading row below, which uses one column for stPulse and
        // three for other types. With stPulse first and one other channel after it, the titles sit
        // in column 1 and in columns 2 to 4.
        col += ValueColumnsOf(k);
    }
    sink.label(row + 1, 0, Time);
    col = 1;
    // The channels are walked a second time because the upper row has to be complete before the
    // lower one starts.
    for (TSensorType k : serie.ChannelOrder()) {
        if (k == stPulse) {
            sink.label(row + 1, col++, Pulses);
        } else {
            sink.label(row + 1, col++, Minimum);
            sink.label(row + 1, col++, Average);
            sink.label(row + 1, col++, Maximum);
        }
    }
}

} // namespace

void WriteWorkbookLayout(const std::vector<TExportPiece>& Pieces, const TExportIdentity& Identity,
                         int MaxRows, TWorkbookSink& Sink, const TExportSettings& Settings) {
    // Declared outside the loops so that one buffer serves all steps.
    std::vector<double> values;
    for (const TWorksheetPart& part : PlanWorksheets(Pieces, MaxRows, Settings)) {
        const TMeasurementSerie& serie = *part.Serie;
        Sink.addSheet(part.Name);
        // The header block spans nine columns; the data one for the time and the values.
        const int lastRow = part.HeadingRow + HeadingRowCount + int(part.StepCount) - 1;
        // Columns count from zero and the time takes column 0, so the number of value columns is
        // also the last index. With three value columns a first sheet reports 8 and a continued
        // one 3.
        Sink.setExtent(lastRow, std::max(part.First ? 8 : 0, ValueColumnCount(serie)));
        if (part.First)
            writeHeaderBlock(serie, Identity, Settings, Sink);
        writeHeadings(serie, part.HeadingRow, Sink);
        int row = part.HeadingRow + HeadingRowCount;
        // The step index runs on through the registration while the row starts afresh on each
        // sheet: FirstStep 100 with StepCount 50 covers steps 100 to 149.
        for (size_t step = part.FirstStep; step < part.FirstStep + part.StepCount; ++step, ++row) {
            // Each row carries the end of its step, shifted by the same settings as the start time
            // in the header block.
            Sink.dateTime(row, 0, Settings.Shifted(serie.StepEnd(step)));
            StepValues(serie, step, values);
            int col = 1;
            for (double v : values)
                Sink.number(row, col++, v);
        }
    }
}

} // namespace pyralo
