// A saved plot is read away from the program: on paper, in a report, in a mail.
// So the file carries what the window shows around the chart: a title with the
// instrument's serial number and the registration's start, and a legend of the
// series shown with their colours. PNG or PDF, chosen by the file's extension;
// the PDF page is the paper the PC's locale uses.
#pragma once

#include "QvTypes.h"

#include <QColor>
#include <QLocale>
#include <QPageSize>
#include <QString>

#include <optional>
#include <vector>

class QCustomPlot;

namespace pyralo {

struct TPlotLegendEntry {
    QString Text;
    QColor Colour;
};

struct TPlotSheet {
    QString Serial;             // the instrument's serial number; empty when unknown
    std::optional<TDateTime> Start; // the plotted registration's start
    std::vector<TPlotLegendEntry> Legend;
};

// "PYRALO PY2-0042 - registration started 2024-03-15 10:00:00", in the program's
// zone-free fixed form.
QString PlotSheetTitle(const TPlotSheet& sheet);

// Letter in the United States and Canada (and wherever US measures are the rule),
// A4 everywhere else.
QPageSize PlotPageSizeFor(const QLocale& locale);

// Writes the sheet; the error text, or nothing when the file was written whole.
// A file that cannot be written completely leaves any earlier file as it was.
std::optional<QString> SavePlotSheet(QCustomPlot& chart, const TPlotSheet& sheet, const QString& fileName,
                                     const QLocale& locale = QLocale::system());

} // namespace pyralo
