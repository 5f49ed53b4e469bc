// How totals are laid out in the exports: a CSV block and a worksheet of their own.
//
// CSV (Windows-1252, CRLF, like the registrations' CSV, after which it may follow):
//   Totals per day
//   Period,Analog sensor (Wh/m2),Analog sensor (Wh/m2) share (%),...
//   2026-03-01,24000.00,100.00,...
//   (a period where a column has no data: an empty total and a share of 0.00)
//   <empty line>
//   Note,<one line per note>
//   <empty line>
//
// Worksheet "Totals per day" (continued on "Totals per day (2)"... when the rows do
// not fit): row 1 the title, row 3 the headings ("Period", then per column the
// total's heading and its share's), from row 4 one row per period (its start as a
// date cell, a date-time cell per hour; numbers with two decimals, shares in per
// cent), then an empty row and the notes in column A.
#pragma once

#include "Totals.h"
#include "WorkbookLayout.h"

#include <QByteArray>

namespace pyralo {

namespace TotalsLabels {
inline const QString Period = QStringLiteral("Period");
inline const QString Note = QStringLiteral("Note");
} // namespace TotalsLabels

// "Totals per day".
QString TotalsTitle(TTotalsPeriod Per);
// "Analog sensor (Wh/m2) share (%)".
QString TotalsShareHeading(const TTotalsColumn& Column);
// A share in per cent, as every export writes it.
double SharePercent(const TTotalsRow& Row, size_t Column);

void AppendTotalsCsv(QByteArray& Out, const TTotals& Totals);

// The totals' worksheets, after whatever the sink holds already.
void WriteTotalsSheets(const TTotals& Totals, int MaxRows, TWorkbookSink& Sink);

} // namespace pyralo
