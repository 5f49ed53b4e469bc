/*
 * Builds the dialog from a TExportChoices and turns the state of its widgets back into
 * TExportOptions. The constructor greys out a choice that has nothing behind it, and preselects
 * one only if it is enabled. Options reads the widgets themselves, so the dialog object must still
 * exist when it is called. It gives an answer after Cancel too: the caller has to look at the
 * dialog's result first.
 */
#include "ExportDialog.h"

#include "ClockReading.h"

#include <QCheckBox>

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace pyralo {

namespace {

QString registrationsText(int n) {
    return n == 1 ? QStringLiteral("1 registration") : QStringLiteral("%1 registrations").arg(n);
}

} // namespace

TExportDialog::TExportDialog(const TExportChoices& Choices, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ExportDialog"));
    setWindowTitle(QStringLiteral("Export"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("What to export:"), this));

    rbWholeDownload = new QRadioButton(
        QStringLiteral("&Whole download (%1)").arg(registrationsText(Choices.Registrations)), this);
    rbWholeDownload->setObjectName(QStringLiteral("rbWholeDownload"));
    rbSelectedRegistrations = new QRadioButton(
        QStringLiteral("&Selected registrations (%1)").arg(registrationsText(Choices.Selected)),
        this);
    rbSelectedRegistrations->setObjectName(QStringLiteral("rbSelectedRegistrations"));
    rbSelectedRegistrations->setEnabled(Choices.Selected > 0);
    // VisibleFrom alone decides whether a range is in view, so a caller that fills it must fill
    // VisibleTo as well.
    const bool inView = !Choices.VisibleFrom.isEmpty();
    rbVisibleRange =
        new QRadioButton(inView ? QStringLiteral("&Visible range (the rows from %1 to %2)")
                                      .arg(Choices.VisibleFrom, Choices.VisibleTo)
                                : QStringLiteral("&Visible range (nothing is plotted)"),
                         this);
    rbVisibleRange->setObjectName(QStringLiteral("rbVisibleRange"));
    rbVisibleRange->setEnabled(inView);
    for (QRadioButton* b : {rbWholeDownload, rbSelectedRegistrations, rbVisibleRange})
        layout->addWidget(b);

    // The whole download is never disabled, so it is the fallback when the wanted scope cannot be
    // had now, such as SelectedRegistrations with Selected at 0. The three buttons share a parent,
    // so checking one unchecks the others.
    QRadioButton* initial = rbWholeDownload;
    if (Choices.Initial.Scope == TExportScope::SelectedRegistrations &&
        rbSelectedRegistrations->isEnabled())
        initial = rbSelectedRegistrations;
    else if (Choices.Initial.Scope == TExportScope::VisibleRange && rbVisibleRange->isEnabled())
        initial = rbVisibleRange;
    initial->setChecked(true);

    // The times stay as the instrument wrote them unless the user asks, each time.
    const bool offset = Choices.ClockOffset && *Choices.ClockOffset != 0;
    // ClockOffset is the instrument's clock less the PC's, so the label shows it negated, as the
    // amount added to the times: for an instrument 90 s ahead, -90 is passed.
    chkShiftClock = new QCheckBox(
        Choices.ClockOffset
            ? QStringLiteral("Export times on the PC's &clock (%1)")
                  .arg(SignedSecondsText(-*Choices.ClockOffset))
            : QStringLiteral("Export times on the PC's &clock (its clock was not read with this "
                             "download)"),
        this);
    chkShiftClock->setObjectName(QStringLiteral("chkShiftClock"));
    // An offset that was not read and an offset of zero both disable the box, as neither would
    // move a time.
    chkShiftClock->setEnabled(offset);
    chkShiftClock->setChecked(offset && Choices.Initial.ShiftClock);
    chkShiftClock->setToolTip(QStringLiteral(
        "Moves every exported time (registration starts, rows, sheet names) by the offset the "
        "PYRALO's clock had from the PC's when the download began. The offset is taken as it "
        "was then; a clock that drifted during a registration is not followed."));
    layout->addSpacing(6);
    layout->addWidget(chkShiftClock);

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Only the text changes: the button keeps its accept role, so accepted is still emitted.
    Buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Export..."));
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(Buttons);
}

TExportOptions TExportDialog::Options() const {
    TExportOptions options;
    // The whole download needs no branch: it is the default of TExportOptions.
    if (rbSelectedRegistrations->isChecked())
        options.Scope = TExportScope::SelectedRegistrations;
    else if (rbVisibleRange->isChecked())
        options.Scope = TExportScope::VisibleRange;
    options.ShiftClock = chkShiftClock->isEnabled() && chkShiftClock->isChecked();
    return options;
}

} // namespace pyralo
