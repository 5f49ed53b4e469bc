#include "ExportDialog.h"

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

    QRadioButton* initial = rbWholeDownload;
    if (Choices.Initial.Scope == TExportScope::SelectedRegistrations &&
        rbSelectedRegistrations->isEnabled())
        initial = rbSelectedRegistrations;
    else if (Choices.Initial.Scope == TExportScope::VisibleRange && rbVisibleRange->isEnabled())
        initial = rbVisibleRange;
    initial->setChecked(true);

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Export..."));
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(Buttons);
}

TExportOptions TExportDialog::Options() const {
    TExportOptions options;
    if (rbSelectedRegistrations->isChecked())
        options.Scope = TExportScope::SelectedRegistrations;
    else if (rbVisibleRange->isChecked())
        options.Scope = TExportScope::VisibleRange;
    return options;
}

} // namespace pyralo
