/*
 * Lets the user type a time range and an optional value range for a plot, and accepts them only
 * when they pass every test. The tests live in CheckAxisRanges, a function without widgets that
 * returns either the ranges or the text of the first failure. The dialog fills its edits from the
 * given choice, and its accept hands their texts to that function. A failure is shown in the
 * dialog, which stays open; a success is stored before the dialog closes.
 */
#include "AxisRangesDialog.h"

#include "ExploreCursors.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace pyralo {

namespace {

// In the user's own form ("1,5" in German), else with a point, never with group
// separators: "1.500" would mean 1500 in German and 1.5 to a script alike.
std::optional<double> number(const QString& text, const QLocale& locale) {
    // A German locale reads "1,5" at this first try. There "1.5" fails, as the point is the group
    // separator, and the second try with the C locale reads it as 1.5. In an English locale
    // "1,500" fails both times.
    QLocale strict = locale;
    strict.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    double value = strict.toDouble(text.trimmed(), &ok);
    if (!ok) {
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::RejectGroupSeparator);
        value = c.toDouble(text.trimmed(), &ok);
    }
    // Qt also parses words such as "inf" and "nan" with ok set to true, and those cannot bound an
    // axis.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Leaves out group separators because number() refuses them, so a prefilled value can be read
// back. Ten significant digits are kept: 1234567.89012 is shown as 1234567.89 in a locale with a
// decimal point.
QString numberText(double value, const QLocale& locale) {
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    return plain.toString(value, 'g', 10);
}

} // namespace

// The tests run from the form of the times to their order, their place in the data and their
// length, then the values. Each failure returns at once with Error set, and Ranges is filled only
// at the very end, so callers can tell success by Ranges alone.
TAxisRangesCheck CheckAxisRanges(const TAxisRangesChoice& Choice, const QString& From,
                                 const QString& To, const QString& ValueFrom,
                                 const QString& ValueTo, const QLocale& Locale) {
    TAxisRangesCheck check;
    const std::optional<TWallSeconds> from = ParseWallSeconds(From), to = ParseWallSeconds(To);
    // Tests whether a time was parsed at all, not whether it is zero.
    if (!from || !to) {
        check.Error = QStringLiteral("Type the times as yyyy-MM-dd HH:mm:ss, for example %1.")
                          .arg(WallSecondsText(Choice.From));
        return check;
    }
    if (*from >= *to) {
        check.Error = QStringLiteral("The time range must end after it begins.");
        return check;
    }
    // Both limits are inclusive, so the full extent of the data is a valid choice.
    if (*from < Choice.DataFrom || *to > Choice.DataTo) {
        check.Error = QStringLiteral("The time range must lie inside the data plotted, %1 to %2.")
                          .arg(WallSecondsText(Choice.DataFrom), WallSecondsText(Choice.DataTo));
        return check;
    }
    // The order test above has made this difference positive. With a ShortestRange of 120, a span
    // of 120 passes and one of 119 is refused.
    if (*to - *from < Choice.ShortestRange) {
        check.Error = QStringLiteral("The time range must span at least two time steps (%1).")
                          .arg(ExactDurationText(Choice.ShortestRange, Locale));
        return check;
    }
    TAxisRanges ranges{*from, *to, std::nullopt};
    // Two blank fields mean an automatic axis, and Values stays empty. If just one is blank,
    // number() fails on it and the message below asks for both or neither.
    const bool noValues = ValueFrom.trimmed().isEmpty() && ValueTo.trimmed().isEmpty();
    if (!noValues) {
        const std::optional<double> lower = number(ValueFrom, Locale),
                                    upper = number(ValueTo, Locale);
        if (!lower || !upper) {
            // The examples are spelled in the user's locale, so a German user sees 1000,5 and can
            // type it that way.
            check.Error = QStringLiteral("Type the value range as two numbers, such as %1 and %2, "
                                         "or leave both empty for an automatic axis.")
                              .arg(numberText(0, Locale), numberText(1000.5, Locale));
            return check;
        }
        // Equal bounds are refused too, as they would leave an axis without height. Negative
        // bounds are fine.
        if (*lower >= *upper) {
            check.Error = QStringLiteral("The value range must end above where it begins.");
            return check;
        }
        ranges.Values = std::make_pair(*lower, *upper);
    }
    check.Ranges = ranges;
    return check;
}

TAxisRangesDialog::TAxisRangesDialog(const TAxisRangesChoice& Choice, QWidget* parent,
                                     const QLocale& Locale)
    : QDialog(parent), FChoice(Choice), FLocale(Locale) {
    setObjectName(QStringLiteral("AxisRangesDialog"));
    setWindowTitle(QStringLiteral("Axis ranges"));
    // The object name makes each edit findable from outside, and the parent gives its ownership to
    // the dialog.
    const auto edit = [this](const QString& name, const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(name);
        return e;
    };
    edTimeFrom = edit(QStringLiteral("edTimeFrom"), WallSecondsText(Choice.From));
    edTimeTo = edit(QStringLiteral("edTimeTo"), WallSecondsText(Choice.To));
    const QString timeHint = QStringLiteral("yyyy-MM-dd HH:mm:ss, the instrument's time");
    for (QLineEdit* e : {edTimeFrom, edTimeTo}) {
        e->setPlaceholderText(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        e->setToolTip(timeHint);
        // Room for the whole time and a little more, whatever the font.
        e->setMinimumWidth(
            e->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 24);
    }
    // Without a fixed value range both edits start empty, which CheckAxisRanges reads as
    // automatic, so pressing OK unchanged keeps the axis automatic.
    edValueFrom = edit(QStringLiteral("edValueFrom"),
                       Choice.Values ? numberText(Choice.Values->first, Locale) : QString());
    edValueTo = edit(QStringLiteral("edValueTo"),
                     Choice.Values ? numberText(Choice.Values->second, Locale) : QString());
    for (QLineEdit* e : {edValueFrom, edValueTo}) {
        e->setPlaceholderText(QStringLiteral("automatic"));
        e->setToolTip(QStringLiteral("Both empty: the axis follows the data or the Y-axis box"));
    }

    // The row layout has no parent here; it gets one when the form takes it in addRow.
    const auto pair = [this](QLineEdit* from, QLineEdit* to) {
        auto* row = new QHBoxLayout;
        row->addWidget(from, 1);
        row->addWidget(new QLabel(QStringLiteral("to"), this));
        row->addWidget(to, 1);
        return row;
    };
    auto* form = new QFormLayout;
    auto* timeLabel = new QLabel(QStringLiteral("&Time from"), this);
    // The field of this row is a layout, so the form cannot pick a buddy itself. Without this call
    // the Alt shortcut in the label would have no edit to focus.
    timeLabel->setBuddy(edTimeFrom);
    form->addRow(timeLabel, pair(edTimeFrom, edTimeTo));
    auto* valueLabel = new QLabel(QStringLiteral("&Values (%1) from").arg(Choice.ValueAxis), this);
    valueLabel->setBuddy(edValueFrom);
    form->addRow(valueLabel, pair(edValueFrom, edValueTo));

    auto* data =
        new QLabel(QStringLiteral("The registrations plotted run from %1 to %2.")
                       .arg(WallSecondsText(Choice.DataFrom), WallSecondsText(Choice.DataTo)),
                   this);
    data->setTextFormat(Qt::PlainText);
    lblRangeError = new QLabel(this);
    lblRangeError->setObjectName(QStringLiteral("lblRangeError"));
    lblRangeError->setTextFormat(Qt::PlainText);
    lblRangeError->setWordWrap(true);
    QPalette warning = lblRangeError->palette();
    warning.setColor(QPalette::WindowText, QColor(176, 0, 32));
    lblRangeError->setPalette(warning);
    // Hidden until accept has a reason to show, so it takes no room in the layout before that.
    lblRangeError->hide();
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // QDialog::accept is virtual, so this connection ends up in the override below and the checks
    // run before the dialog can close.
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(data);
    layout->addWidget(lblRangeError);
    layout->addWidget(Buttons);
}

void TAxisRangesDialog::accept() {
    // The texts are read afresh on each attempt, so corrections made after an error count.
    const TAxisRangesCheck check = CheckAxisRanges(FChoice, edTimeFrom->text(), edTimeTo->text(),
                                                   edValueFrom->text(), edValueTo->text(), FLocale);
    if (!check.Ranges) {
        // Open until the ranges are sound, with the reason where the user looks.
        lblRangeError->setText(check.Error);
        lblRangeError->show();
        return;
    }
    // Stored before the base call, which closes the dialog and emits accepted, so whoever reacts
    // to that finds the ranges in place. Cancel goes through reject and leaves FRanges as it was.
    FRanges = check.Ranges;
    QDialog::accept();
}

} // namespace pyralo
