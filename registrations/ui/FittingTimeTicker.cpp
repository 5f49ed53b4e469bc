#include "FittingTimeTicker.h"

#include <QDateTime>
#include <QFontMetrics>

#include <cmath>

namespace pyralo {

namespace {

struct TStep {
    TTickUnit Unit;
    int Count;
};

// Finest first: the first whose labels fit is taken.
constexpr TStep Steps[] = {
    {TTickUnit::Second, 1},  {TTickUnit::Second, 2},  {TTickUnit::Second, 5},
    {TTickUnit::Second, 10}, {TTickUnit::Second, 15}, {TTickUnit::Second, 30},
    {TTickUnit::Minute, 1},  {TTickUnit::Minute, 2},  {TTickUnit::Minute, 5},
    {TTickUnit::Minute, 10}, {TTickUnit::Minute, 15}, {TTickUnit::Minute, 30},
    {TTickUnit::Hour, 1},    {TTickUnit::Hour, 2},    {TTickUnit::Hour, 3},
    {TTickUnit::Hour, 6},    {TTickUnit::Hour, 12},   {TTickUnit::Day, 1},
    {TTickUnit::Day, 2},     {TTickUnit::Day, 5},     {TTickUnit::Day, 10},
    {TTickUnit::Month, 1},   {TTickUnit::Month, 2},   {TTickUnit::Month, 3},
    {TTickUnit::Month, 6},   {TTickUnit::Year, 1},    {TTickUnit::Year, 2},
    {TTickUnit::Year, 5},    {TTickUnit::Year, 10},   {TTickUnit::Year, 20},
    {TTickUnit::Year, 50},   {TTickUnit::Year, 100},  {TTickUnit::Year, 1000},
};

// Seconds of a unit; months and years on average, to count ticks before making them.
double unitSeconds(TTickUnit unit) {
    switch (unit) {
    case TTickUnit::Second:
        return 1;
    case TTickUnit::Minute:
        return 60;
    case TTickUnit::Hour:
        return 3600;
    case TTickUnit::Day:
        return 86400;
    case TTickUnit::Month:
        return 30.436875 * 86400;
    case TTickUnit::Year:
        return 365.2425 * 86400;
    }
    return 1;
}

QDateTime utc(double key) {
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(key)), Qt::UTC);
}

double keyOf(const QDate& date) {
    return static_cast<double>(QDateTime(date, QTime(0, 0), Qt::UTC).toSecsSinceEpoch());
}

// The month or year of index i (months counted from year 0).
QDate calendarStart(TTickUnit unit, long long i) {
    return unit == TTickUnit::Month ? QDate(int(i / 12), int(i % 12) + 1, 1) : QDate(int(i), 1, 1);
}

struct TPeriod {
    double Start, End; // End: one unit after Start
};

// The periods of one unit that start at multiples of the step, from the one that
// holds Lo to the last that starts by Hi.
QVector<TPeriod> periodsOf(const TStep& step, double lo, double hi) {
    QVector<TPeriod> periods;
    if (step.Unit == TTickUnit::Month || step.Unit == TTickUnit::Year) {
        const QDate first = utc(lo).date();
        const long long at =
            step.Unit == TTickUnit::Month ? first.year() * 12LL + first.month() - 1 : first.year();
        for (long long i = at - ((at % step.Count) + step.Count) % step.Count;; i += step.Count) {
            const double start = keyOf(calendarStart(step.Unit, i));
            if (start > hi)
                break;
            periods.push_back({start, keyOf(calendarStart(step.Unit, i + 1))});
        }
        return periods;
    }
    const double unit = unitSeconds(step.Unit), length = unit * step.Count;
    for (double start = std::floor(lo / length) * length; start <= hi; start += length)
        periods.push_back({start, start + unit});
    return periods;
}

} // namespace

TFittingTimeTicker::TFittingTimeTicker(QCPAxis* Axis, TTickLabelForm Form)
    : FAxis(Axis), FForm(std::move(Form)) {}

int TFittingTimeTicker::EstimatedWidth() const {
    // Ticks are made before the layout: the axis still has the width of the last
    // one. What the plot grew or shrank by since then goes to the axis.
    const QCPAxisRect* rect = FAxis->axisRect();
    const int viewport = FAxis->parentPlot()->viewport().width();
    const int outer = rect->outerRect().width();
    return std::max(1, outer > 0 ? rect->width() + viewport - outer : viewport);
}

void TFittingTimeTicker::generate(const QCPRange& Range, const QLocale& Locale, QChar, int,
                                  QVector<double>& Ticks, QVector<double>* SubTicks,
                                  QVector<QString>* TickLabels) {
    Ticks.clear();
    if (SubTicks)
        SubTicks->clear();
    if (TickLabels)
        TickLabels->clear();
    if (!FAxis || !FForm)
        return;
    const int width = EstimatedWidth();
    FFittedWidth = width;
    const double lo = Range.lower, hi = Range.upper;
    if (!std::isfinite(lo) || !std::isfinite(hi) || hi <= lo)
        return;
    const QFontMetrics metrics(FAxis->tickLabelFont());
    const int gap = std::max(6, metrics.averageCharWidth());
    const bool oneYear = utc(lo).date().year() == utc(hi).date().year();
    const auto labelWidth = [&metrics](const QString& text) {
        // As the axis measures the label it draws, lines centred on the tick.
        return metrics.boundingRect(0, 0, 0, 0, Qt::TextDontClip | Qt::AlignCenter, text).width();
    };
    const double pixelsPerSecond = width / (hi - lo);

    QVector<double> keys;
    QVector<QString> labels;
    bool fits = false;
    for (const TStep& step : Steps) {
        if (FPeriod && step.Unit < *FPeriod)
            continue;
        // Not even a narrow label per tick would fit: not worth spelling them.
        if ((hi - lo) / (unitSeconds(step.Unit) * step.Count) * (2 * gap) > width)
            continue;
        const QString format = FForm(step.Unit, oneYear);
        keys.clear();
        labels.clear();
        for (const TPeriod& p : periodsOf(step, lo, hi)) {
            const double key = FPeriod ? (p.Start + p.End) / 2 : p.Start;
            if (key < lo || key > hi)
                continue;
            keys << key;
            labels << Locale.toString(utc(p.Start), format);
        }
        fits = true;
        int previous = keys.isEmpty() ? 0 : labelWidth(labels.front());
        for (qsizetype i = 1; fits && i < keys.size(); ++i) {
            const int next = labelWidth(labels[i]);
            fits = (keys[i] - keys[i - 1]) * pixelsPerSecond >= (previous + next) / 2.0 + gap;
            previous = next;
        }
        if (fits)
            break;
    }
    if (!fits)
        return; // not even one label fits
    Ticks = keys;
    if (TickLabels)
        *TickLabels = labels;
}

QSharedPointer<TFittingTimeTicker> InstallFittingTimeTicker(QCustomPlot& Chart, QCPAxis* Axis,
                                                            TTickLabelForm Form) {
    auto ticker = QSharedPointer<TFittingTimeTicker>::create(Axis, std::move(Form));
    Axis->setTicker(ticker);
    QObject::connect(&Chart, &QCustomPlot::afterLayout, Axis, [&Chart, Axis] {
        const auto fitting = Axis->ticker().dynamicCast<TFittingTimeTicker>();
        if (fitting && fitting->FittedWidth() != Axis->axisRect()->width())
            Chart.replot(QCustomPlot::rpQueuedReplot);
    });
    return ticker;
}

} // namespace pyralo
