/*
 * Turns computed totals into export output, either as CSV bytes appended to a buffer or as calls
 * on a workbook sink. Both paths take titles, headings and shares from the same small helpers, so
 * the formats agree in wording and scale. The CSV path writes one block with all notes, while the
 * worksheet path splits the rows over as many sheets as needed and puts a capped list of notes
 * under the last rows. For each sheet the sink is told the extent and column widths before any
 * cell, then gets the rows in ascending order.
 */
#include "TotalsLayout.h"

#include "AnsiText.h"
#include "CsvFormat.h"
#include "WorksheetName.h"

#include <algorithm>

namespace pyralo {

namespace {

// Rows are zero-based here, so index 1 stays empty between the title and the headings.
constexpr int TitleRow = 0;
constexpr int HeadingRow = 2;
constexpr int FirstDataRow = 3;
// More notes than this are not written into a worksheet: a closing line says how
// many were left, and the rows of data keep their room.
constexpr int MaxSheetNotes = 1000;

void appendCsvLine(QByteArray& out, const QStringList& fields) {
    bool first = true;
    for (const QString& f : fields) {
        // The comma depends on position, not on content, so an empty field still keeps its column.
        if (!first)
            out.append(',');
        first = false;
        AppendWindows1252(out, CsvField(f));
    }
    out.append("\r\n");
}

QStringList sheetNotes(const TTotals& totals) {
    if (totals.Notes.size() <= MaxSheetNotes)
        return totals.Notes;
    // One place is kept for the closing line. With 1500 notes, 999 are copied and the line says
    // 501 more, which makes exactly 1000 entries. The count is worked out before the line is
    // appended.
    QStringList notes = totals.Notes.mid(0, MaxSheetNotes - 1);
    notes << QStringLiteral("... and %1 more notes.").arg(totals.Notes.size() - notes.size());
    return notes;
}

} // namespace

QString TotalsTitle(TTotalsPeriod Per) {
    return QStringLiteral("Totals ") + TotalsPerText(Per);
}

QString TotalsShareHeading(const TTotalsColumn& Column) {
    return TotalsColumnHeading(Column) + QStringLiteral(" share (%)");
}

// Share yields a fraction, so 0.25 becomes 25.0. CSV and worksheets both go through here.
double SharePercent(const TTotalsRow& Row, size_t Column) {
    return Row.Share(Column) * 100.0;
}

void AppendTotalsCsv(QByteArray& Out, const TTotals& Totals) {
    appendCsvLine(Out, {TotalsTitle(Totals.Per)});
    QStringList headings{TotalsLabels::Period};
    for (const TTotalsColumn& c : Totals.Columns)
        headings << TotalsColumnHeading(c) << TotalsShareHeading(c);
    appendCsvLine(Out, headings);
    for (const TTotalsRow& row : Totals.Rows) {
        AppendWindows1252(Out, TotalsPeriodLabel(Totals.Per, row.Start));
        for (size_t c = 0; c < Totals.Columns.size(); ++c) {
            Out.append(',');
            // No data: no total, rather than a zero that reads like a dark day.
            if (row.Cells[c].HasData())
                AppendCsvMeasuredValue(Out, row.Cells[c].Total);
            Out.append(',');
            // The share is written even where the total was left empty, so every row has two
            // fields per column after its period.
            AppendCsvMeasuredValue(Out, SharePercent(row, c));
        }
        Out.append("\r\n");
    }
    Out.append("\r\n");
    if (Totals.Notes.isEmpty())
        return;
    // All notes go into the CSV; the cap in sheetNotes applies to worksheets alone.
    for (const QString& note : Totals.Notes)
        appendCsvLine(Out, {TotalsLabels::Note, note});
    Out.append("\r\n");
}

void WriteTotalsSheets(const TTotals& Totals, int MaxRows, TWorkbookSink& Sink) {
    const QStringList notes = sheetNotes(Totals);
    // Every sheet keeps room for the notes, so the last one can hold them.
    const size_t perSheet = size_t(std::max(1, MaxRows - FirstDataRow - 1 - int(notes.size())));
    const int lastCol = int(2 * Totals.Columns.size());
    const bool hourly = Totals.Per == TTotalsPeriod::Hour;
    QStringList names;
    size_t done = 0;
    int part = 1;
    // The body runs at least once, so totals without rows still get a sheet with title, headings
    // and any notes.
    do {
        const size_t count = std::min(Totals.Rows.size() - done, perSheet);
        const bool last = done + count == Totals.Rows.size();
        const QString name = MakeWorksheetName(TotalsTitle(Totals.Per), names, part);
        names << name;
        Sink.addSheet(name);
        const int lastDataRow = FirstDataRow + int(count) - 1;
        // With no rows lastDataRow is 2, the heading row itself, and the notes then start at index
        // 4.
        const int lastRow = last && !notes.isEmpty() ? lastDataRow + 1 + int(notes.size())
                                                     : std::max(lastDataRow, HeadingRow);
        Sink.setExtent(lastRow, lastCol);
        Sink.setColumnWidth(0, hourly ? 18 : 12);
        for (size_t c = 0; c < Totals.Columns.size(); ++c) {
            // Column c owns sheet columns 1 + 2c and 2 + 2c, after the period in column 0. Two
            // columns fill 1 to 4, which matches lastCol.
            Sink.setColumnWidth(int(1 + 2 * c),
                                double(TotalsColumnHeading(Totals.Columns[c]).size()) + 2);
            Sink.setColumnWidth(int(2 + 2 * c),
                                double(TotalsShareHeading(Totals.Columns[c]).size()) + 2);
        }

        Sink.label(TitleRow, 0, TotalsTitle(Totals.Per));
        Sink.label(HeadingRow, 0, TotalsLabels::Period);
        for (size_t c = 0; c < Totals.Columns.size(); ++c) {
            Sink.label(HeadingRow, int(1 + 2 * c), TotalsColumnHeading(Totals.Columns[c]));
            Sink.label(HeadingRow, int(2 + 2 * c), TotalsShareHeading(Totals.Columns[c]));
        }
        int r = FirstDataRow;
        for (size_t i = done; i < done + count; ++i, ++r) {
            const TTotalsRow& row = Totals.Rows[i];
            const TDateTime start = ClockSecondsToDateTime(row.Start);
            if (hourly)
                Sink.dateTime(r, 0, start);
            else
                Sink.date(r, 0, start);
            for (size_t c = 0; c < Totals.Columns.size(); ++c) {
                // A cell without data is skipped, so it stays absent instead of showing 0.00.
                if (row.Cells[c].HasData())
                    Sink.number(r, int(1 + 2 * c), row.Cells[c].Total);
                Sink.number(r, int(2 + 2 * c), SharePercent(row, c));
            }
        }
        if (last)
            for (qsizetype n = 0; n < notes.size(); ++n)
                Sink.label(lastDataRow + 2 + int(n), 0, notes[n]);
        done += count;
        ++part;
    } while (done < Totals.Rows.size());
}

} // namespace pyralo
