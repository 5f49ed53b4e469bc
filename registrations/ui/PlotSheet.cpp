/*
 * Writes a chart with its title and legend to a PDF page or a PNG image. SavePlotSheet chooses the
 * format by file extension, prepares a painter for it and hands over to PaintSheet, which lays out
 * both kinds alike within the area it is given. The output goes through QSaveFile, so the target
 * is replaced only by the commit at the end, and an earlier return leaves an existing file as it
 * was. Success is an empty optional; otherwise the result is the message to show.
 */
#include "PlotSheet.h"

#include "WallClock.h"

#include <qcustomplot.h>

#include <QFileInfo>
#include <QImage>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>

namespace pyralo {

namespace {

constexpr int Gap = 10;

// The legend column's width for the painter's font: the longest text, its swatch
// and the gaps around them.
qreal LegendWidth(const QFontMetricsF& metrics, const TPlotSheet& sheet) {
    qreal widest = 0;
    for (const TPlotLegendEntry& entry : sheet.Legend)
        widest = std::max(widest, metrics.horizontalAdvance(entry.Text));
    // Without entries the column has no width and the chart takes the whole sheet. Otherwise a
    // text 120 wide in a font 15 high needs 120 + 15 + 30 = 165.
    return sheet.Legend.empty() ? 0 : widest + metrics.height() + 3 * Gap;
}

// Title across the top, legend down the right, the chart in the rest.
void PaintSheet(QCPPainter& painter, const QRectF& area, QCustomPlot& chart, const TPlotSheet& sheet) {
    painter.fillRect(area, Qt::white);
    painter.setPen(Qt::black);
    QFont font = chart.font();
    font.setPointSizeF(10);
    QFont titleFont = font;
    titleFont.setBold(true);
    titleFont.setPointSizeF(12);

    painter.setFont(titleFont);
    // Measured for the painter's device, because the same point size covers a different number of
    // units on a PDF page than on an image.
    const qreal titleHeight = QFontMetricsF(titleFont, painter.device()).height() * 1.6;
    painter.drawText(QRectF(area.left() + Gap, area.top(), area.width() - 2 * Gap, titleHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, PlotSheetTitle(sheet));

    painter.setFont(font);
    const QFontMetricsF metrics(font, painter.device());
    const qreal legendWidth = LegendWidth(metrics, sheet);
    const QRectF chartArea(area.left(), area.top() + titleHeight, area.width() - legendWidth,
                           area.height() - titleHeight);

    qreal y = chartArea.top() + Gap;
    const qreal swatch = metrics.height() * 0.8;
    for (const TPlotLegendEntry& entry : sheet.Legend) {
        const qreal x = chartArea.right() + Gap;
        painter.fillRect(QRectF(x, y + (metrics.height() - swatch) / 2, swatch, swatch), entry.Colour);
        painter.setPen(Qt::black);
        // Drawing text at a point places its baseline there, so the ascent is added to put the top
        // of the line at y.
        painter.drawText(QPointF(x + swatch + Gap, y + metrics.ascent()), entry.Text);
        y += metrics.height() * 1.3;
    }

    // The chart draws from the origin, so the origin is moved to the chart area's corner for this
    // call. The chart is laid out anew for the size passed, not stretched from its size on screen.
    painter.save();
    painter.translate(chartArea.topLeft());
    chart.toPainter(&painter, static_cast<int>(chartArea.width()), static_cast<int>(chartArea.height()));
    painter.restore();
}

} // namespace

QString PlotSheetTitle(const TPlotSheet& sheet) {
    const QString serial = sheet.Serial.isEmpty() ? QStringLiteral("(serial number unknown)") : sheet.Serial;
    const QString start = sheet.Start ? DateTimeText(*sheet.Start) : QString();
    // A missing start, or one that formats to nothing, leaves out the whole phrase about it.
    return start.isEmpty() ? QStringLiteral("PYRALO %1").arg(serial)
                           : QStringLiteral("PYRALO %1 - registration started %2").arg(serial, start);
}

QPageSize PlotPageSizeFor(const QLocale& locale) {
    // Canada measures in metric yet prints on Letter paper.
    if (locale.measurementSystem() == QLocale::ImperialUSSystem || locale.territory() == QLocale::Canada)
        return QPageSize(QPageSize::Letter);
    return QPageSize(QPageSize::A4);
}

std::optional<QString> SavePlotSheet(QCustomPlot& chart, const TPlotSheet& sheet, const QString& fileName,
                                     const QLocale& locale) {
    const QString failed = QStringLiteral("Unable to write %1").arg(fileName);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return failed + QStringLiteral(": ") + file.errorString();

    // Any extension other than pdf, in either case, is written as PNG, including none at all.
    const bool pdf = QFileInfo(fileName).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
    if (pdf) {
        QPdfWriter writer(&file);
        writer.setTitle(PlotSheetTitle(sheet));
        writer.setCreator(QStringLiteral("PYRALO 2.0"));
        writer.setPageSize(PlotPageSizeFor(locale));
        writer.setPageOrientation(QPageLayout::Landscape);
        writer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
        // Screen-like units, so the chart's fonts and pens keep their proportions.
        writer.setResolution(96);
        QCPPainter painter;
        // Returning before the commit makes QSaveFile discard what was written.
        if (!painter.begin(&writer))
            return failed;
        // Vectorized mode keeps lines and texts as PDF drawing commands, and without caching the
        // labels are not painted from stored pixmaps, which would show as bitmaps on the page.
        painter.setMode(QCPPainter::pmVectorized);
        painter.setMode(QCPPainter::pmNoCaching);
        PaintSheet(painter, QRectF(QPointF(0, 0), QSizeF(writer.width(), writer.height())), chart, sheet);
        // Ending the painter completes the PDF, so it must come before the commit.
        painter.end();
    } else {
        // The chart at its size on screen, with room for the title and the legend.
        const QFontMetricsF metrics(chart.font());
        // A chart 800 wide with a legend column of 165 gives an image 800 + 165 + 40 = 1005 wide.
        const int width = chart.width() + static_cast<int>(LegendWidth(metrics, sheet)) + 4 * Gap;
        const int height = chart.height() + static_cast<int>(metrics.height() * 3);
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::white);
        QCPPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        PaintSheet(painter, QRectF(image.rect()), chart, sheet);
        painter.end();
        // The format is named because a device, unlike a file name, gives QImage no extension to
        // go by.
        if (!image.save(&file, "PNG"))
            return failed;
    }
    // Write errors that went unnoticed earlier, such as a full disk during the PDF output, make
    // the commit fail and are reported here.
    if (!file.commit())
        return failed + QStringLiteral(": ") + file.errorString();
    return std::nullopt;
}

} // namespace pyralo
