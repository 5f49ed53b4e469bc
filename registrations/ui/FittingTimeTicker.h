// Time-axis ticks whose labels never overlap: of the calendar steps (1 s ... 30 s,
// 1 min ... 30 min, 1 h ... 12 h, days, months, years) it takes the finest whose
// labels, measured in the axis' own label font, all stand apart at the axis' width.
// A narrow plot gets fewer labels, never labels run together. Keys are seconds of
// the instrument's clock drawn as UTC, so no zone or daylight-saving shift moves a
// tick. The label's form follows the step (what a step of that size needs to say)
// and whether the range lies in one calendar year.
#pragma once

#include <qcustomplot.h>

#include <QPointer>

#include <functional>
#include <optional>

namespace pyralo {

enum class TTickUnit { Second, Minute, Hour, Day, Month, Year };

// The QDateTime format of a label for ticks a step of Unit apart; OneYear: the
// whole range shown lies in one calendar year.
using TTickLabelForm = std::function<QString(TTickUnit Unit, bool OneYear)>;

class TFittingTimeTicker : public QCPAxisTicker {
public:
    // Axis: the horizontal axis it ticks (its width and label font decide).
    TFittingTimeTicker(QCPAxis* Axis, TTickLabelForm Form);

    // Periods of this unit or coarser, each tick in the middle of the period its
    // label names (under the bars of a day, say); none: ticks at instants.
    void SetPeriod(std::optional<TTickUnit> Period) { FPeriod = Period; }
    void SetLabelForm(TTickLabelForm Form) { FForm = std::move(Form); }
    // The axis width in pixels the last ticks were fitted to.
    int FittedWidth() const { return FFittedWidth; }

    void generate(const QCPRange& Range, const QLocale& Locale, QChar FormatChar, int Precision,
                  QVector<double>& Ticks, QVector<double>* SubTicks,
                  QVector<QString>* TickLabels) override;

private:
    int EstimatedWidth() const;

    QPointer<QCPAxis> FAxis;
    TTickLabelForm FForm;
    std::optional<TTickUnit> FPeriod;
    int FFittedWidth = 0;
};

// Sets a fitting ticker on Axis (a horizontal axis of Chart) and ticks again once
// the chart has laid itself out at a new width: the ticks are chosen before the
// layout, at the width the axis had.
QSharedPointer<TFittingTimeTicker> InstallFittingTimeTicker(QCustomPlot& Chart, QCPAxis* Axis,
                                                            TTickLabelForm Form);

} // namespace pyralo
