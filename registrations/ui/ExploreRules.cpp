/*
 * Turns registration data and user choices into the texts, numbers and rectangles the explorer
 * shows, as functions that change no state of the explorer. CursorReadoutText lets CursorStep map
 * a time to a step, then joins its parts with ReadoutGap; ElidedReadout splits on that same gap,
 * so the two must keep sharing it. Only the close rule talks to the user, through the dialogs it
 * is handed.
 */
#include "ExploreRules.h"
#include "WallClock.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pyralo {

QString RegistrationListText(TDateTime Start) {
    TDateTimeParts p;
    // A Start that cannot be decoded counts as not midnight, so it takes the form with the time.
    const bool midnight = TryDecodeDateTime(Start, p) && p.Hour == 0 && p.Minute == 0 && p.Second == 0 &&
                          p.MilliSecond == 0;
    return DateTimeText(Start, !midnight);
}

QString BottomAxisFormat(const QLocale& Locale) {
    return Locale.dateFormat(QLocale::ShortFormat) + QStringLiteral("\nHH:mm:ss");
}

const QStringList& YAxisChoices() {
    static const QStringList choices{QStringLiteral("Auto"), QStringLiteral("10"),  QStringLiteral("20"),
                                     QStringLiteral("50"),   QStringLiteral("100"), QStringLiteral("200"),
                                     QStringLiteral("500"),  QStringLiteral("1000"), QStringLiteral("2000"),
                                     QStringLiteral("5000")};
    return choices;
}

std::optional<double> YAxisLimit(const QString& Choice) {
    bool ok = false;
    const double limit = Choice.toDouble(&ok);
    // "Auto" gets its empty result simply by not being a number, as does any other text that fails
    // to parse.
    if (!ok)
        return std::nullopt;
    return limit;
}

bool TUnsavedData::MayClose(IExploreDialogs& Dialogs) const {
    // With nothing unsaved no question is asked. No and Cancel both keep the window open.
    return !FUnsaved || Dialogs.Question(UnsavedDataQuestion) == TAnswer::Yes;
}

QString DataWarningsText(const QStringList& Skipped, const QStringList& DecodeWarnings,
                         const QStringList& Merged) {
    QStringList lines;
    if (!Merged.isEmpty()) {
        lines << QStringLiteral("Downloads opened together:");
        lines << Merged;
    }
    if (!Skipped.isEmpty()) {
        // The blank line only separates sections, so the text never begins with one.
        if (!lines.isEmpty())
            lines << QString();
        lines << QStringLiteral("Items of the download that were skipped:");
        lines << Skipped;
    }
    if (!DecodeWarnings.isEmpty()) {
        if (!lines.isEmpty())
            lines << QString();
        lines << QStringLiteral("Data that could not be decoded:");
        lines << DecodeWarnings;
    }
    return lines.join(QLatin1Char('\n'));
}

std::optional<size_t> CursorStep(const TMeasurementSerie& Serie, TDateTime At) {
    const size_t steps = Serie.StepCount();
    const double interval = Serie.Header().Interval;
    // Written as a negation so that a NaN interval is refused too, before the division below.
    if (steps == 0 || !(interval > 0))
        return std::nullopt;
    // Times count in days, and a difference of day fractions can land just under a step's start.
    // With 10 s steps, 29.9999999 s would floor to step 2; rounded to whole milliseconds it is 30
    // s, step 3.
    const double seconds = std::round((At - Serie.StartDateTime()) * 86400.0 * 1000.0) / 1000.0;
    const double step = std::floor(seconds / interval);
    // Compared as doubles, because converting a negative or too large double to size_t is
    // undefined.
    if (step < 0 || step >= static_cast<double>(steps))
        return std::nullopt;
    return static_cast<size_t>(step);
}

QString CursorReadoutText(const TMeasurementSerie& Serie, TDateTime At,
                          const std::vector<const TSeriesDef*>& Series, const QLocale& Locale) {
    const std::optional<size_t> step = CursorStep(Serie, At);
    if (!step)
        return {};
    const size_t n = *step;
    // Shows the start of the step, not the cursor's own time.
    QString text = DateTimeText(Serie.StepStart(n));
    for (const TSeriesDef* def : Series) {
        const double value = TSeriesValues(Serie, *def)(n);
        text += ReadoutGap + QStringLiteral("%1: %2").arg(
                                 QString::fromLatin1(def->LegendText),
                                 Locale.toString(value, 'f', def->Channel == stPulse ? 0 : 2));
    }
    return text;
}

QString ElidedReadout(const QString& Text, const QFontMetrics& Metrics, int Width) {
    if (Metrics.horizontalAdvance(Text) <= Width)
        return Text;
    const QString ellipsis(QChar(0x2026));
    // Whole parts while they and the ellipsis after them fit.
    QString shown;
    for (const QString& part : Text.split(ReadoutGap)) {
        const QString longer = shown.isEmpty() ? part : shown + ReadoutGap + part;
        // Each part is measured with the gap and ellipsis that would follow it, so the text
        // returned below still fits Width.
        if (Metrics.horizontalAdvance(longer + ReadoutGap + ellipsis) > Width)
            break;
        shown = longer;
    }
    if (!shown.isEmpty())
        return shown + ReadoutGap + ellipsis;
    // Not even the time fits: whole words of it.
    const QString first = Text.section(ReadoutGap, 0, 0);
    for (const QString& word : first.split(QLatin1Char(' '))) {
        const QString longer = shown.isEmpty() ? word : shown + QLatin1Char(' ') + word;
        if (Metrics.horizontalAdvance(longer + QLatin1Char(' ') + ellipsis) > Width)
            break;
        shown = longer;
    }
    // When not even one word fits, the bare ellipsis is returned, whatever Width is.
    return shown.isEmpty() ? ellipsis : shown + QLatin1Char(' ') + ellipsis;
}

QString ZoomedYAxisText(double Lower, double Upper, const QLocale& Locale) {
    // Enough decimals that the two ends differ in about three digits.
    const double size = std::abs(Upper - Lower);
    // A range of 5 gives ceil(2 - 0.70) = 2 decimals, one of 0.02 gives ceil(2 + 1.70) = 4. An
    // empty or NaN range takes 0, as its logarithm is of no use.
    const int decimals = size >= 100 || !(size > 0)
                             ? 0
                             : std::clamp(static_cast<int>(std::ceil(2 - std::log10(size))), 0, 6);
    return QStringLiteral("Zoomed: %1 to %2")
        .arg(Locale.toString(Lower, 'f', decimals), Locale.toString(Upper, 'f', decimals));
}

QString SensorName(const TSeriesDef& Def) {
    QString name = QString::fromLatin1(Def.LegendText);
    for (const char* statistic : {" Minimum", " Maximum", " Average"})
        if (name.endsWith(QLatin1String(statistic)))
            return name.chopped(static_cast<qsizetype>(std::strlen(statistic)));
    return name;
}

QString ExportFileSuggestion(const QString& Serial, const QDate& Date) {
    // Trimmed first, so outer blanks vanish instead of becoming '_' and a blank serial ends as
    // "unknown"; "A/B 12" becomes "A_B_12".
    QString serial = Serial.trimmed();
    for (QChar& c : serial)
        if (c.unicode() < 0x20 || QStringLiteral("<>:\"/\\|?*").contains(c) || c.isSpace())
            c = QLatin1Char('_');
    if (serial.isEmpty())
        serial = QStringLiteral("unknown");
    return serial + QLatin1Char('_') + Date.toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(".xlsx");
}

QString AxisUnitLabel(const TMeasurementSerie& Serie, std::initializer_list<TSensorType> Channels,
                      const QString& Fallback) {
    // Naming the vector type selects the overload below; the pointer is needed only during the
    // call.
    return AxisUnitLabel(std::vector<const TMeasurementSerie*>{&Serie}, Channels, Fallback);
}

QString AxisUnitLabel(const std::vector<const TMeasurementSerie*>& Series,
                      std::initializer_list<TSensorType> Channels, const QString& Fallback) {
    QStringList units;
    for (const TMeasurementSerie* serie : Series)
        for (TSensorType channel : Channels) {
            if (!serie->ActiveChannels(channel))
                continue;
            const QString unit = textField(serie->Header().UnitInfo[channel].NormalUnit).trimmed();
            // Units are compared after trimming and with case, so two channels in "mm/s" and one
            // in "Hz" give "mm/s, Hz".
            if (!unit.isEmpty() && !units.contains(unit))
                units << unit;
        }
    return units.isEmpty() ? Fallback : units.join(QStringLiteral(", "));
}

QString PartialSuffix() { return QStringLiteral(" (partial)"); }

QRect FitToScreen(const QRect& Geometry, const QRect& Available) {
    if (Available.isEmpty())
        return Geometry;
    // Shrinking comes first: once the size fits, pulling in the right or bottom edge cannot push
    // the opposite one out. In an area 1920 wide from 0, a window at 1800 with width 400 moves to
    // 1520.
    QRect fitted(Geometry.topLeft(), Geometry.size().boundedTo(Available.size()));
    if (fitted.right() > Available.right())
        fitted.moveRight(Available.right());
    if (fitted.bottom() > Available.bottom())
        fitted.moveBottom(Available.bottom());
    if (fitted.left() < Available.left())
        fitted.moveLeft(Available.left());
    if (fitted.top() < Available.top())
        fitted.moveTop(Available.top());
    return fitted;
}

} // namespace pyralo
