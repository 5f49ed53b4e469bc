// Typed axis ranges for the explorer's plot: the time range in the instrument's
// own time ("yyyy-MM-dd HH:mm:ss", no zone) and the left value axis' range, each
// checked before anything changes. The check needs no dialog (CheckAxisRanges);
// the dialog keeps itself open with the reason until the ranges are sound.
#pragma once

#include "ExportSelection.h"

#include <QDialog>
#include <QLocale>
#include <QString>

#include <optional>
#include <utility>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace pyralo {

struct TAxisRangesChoice {
    TWallSeconds DataFrom = 0, DataTo = 0; // the plotted registrations, first start to last end
    TWallSeconds From = 0, To = 0;         // in view now
    TWallSeconds ShortestRange = 1;        // two time steps: the view zooms in no further
    QString ValueAxis;                     // the left axis' caption, "W/m²"
    // The value range in effect when a zoom fixes it; none while it is automatic
    // or follows the Y-axis box.
    std::optional<std::pair<double, double>> Values;
};

struct TAxisRanges {
    TWallSeconds From = 0, To = 0;
    // None: the value axis follows the data or the Y-axis box again.
    std::optional<std::pair<double, double>> Values;
};

struct TAxisRangesCheck {
    std::optional<TAxisRanges> Ranges;
    QString Error; // why not, when there are none
};

// The typed texts: times in the fixed form (a 'T' may stand for the blank),
// numbers in Locale's form or with a '.'; both value ends empty for automatic.
TAxisRangesCheck CheckAxisRanges(const TAxisRangesChoice& Choice, const QString& From,
                                 const QString& To, const QString& ValueFrom,
                                 const QString& ValueTo, const QLocale& Locale = QLocale::system());

class TAxisRangesDialog : public QDialog {
    Q_OBJECT
public:
    explicit TAxisRangesDialog(const TAxisRangesChoice& Choice, QWidget* parent = nullptr,
                               const QLocale& Locale = QLocale::system());
    // The ranges accepted; nothing before OK.
    const std::optional<TAxisRanges>& Ranges() const { return FRanges; }
    void accept() override;

    QLineEdit* edTimeFrom = nullptr;
    QLineEdit* edTimeTo = nullptr;
    QLineEdit* edValueFrom = nullptr;
    QLineEdit* edValueTo = nullptr;
    QLabel* lblRangeError = nullptr;
    QDialogButtonBox* Buttons = nullptr;

private:
    TAxisRangesChoice FChoice;
    QLocale FLocale;
    std::optional<TAxisRanges> FRanges;
};

} // namespace pyralo
