/*
 * Shows a list of printers in a dialog and hands back the name of the chosen one. SetPrinters
 * fills the list and picks the starting line; SelectedPrinter reads the current line afterwards.
 * It does so even after a cancel, so the caller has to check the dialog's result first.
 */
#include "frmChoosePrinter.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace pyralo {

TChoosePrinterForm::TChoosePrinterForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ChoosePrinterForm"));
    setWindowTitle(QStringLiteral("Print"));

    auto* label = new QLabel(QStringLiteral("&Printer"), this);
    lbPrinters = new QListWidget(this);
    lbPrinters->setObjectName(QStringLiteral("lbPrinters"));
    label->setBuddy(lbPrinters);
    // Enough lines for a small office without scrolling.
    lbPrinters->setMinimumSize(lbPrinters->fontMetrics().averageCharWidth() * 40,
                               lbPrinters->fontMetrics().height() * 8);
    connect(lbPrinters, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // Made current before the dialog closes, so that SelectedPrinter returns the line that was
        // double-clicked.
        lbPrinters->setCurrentItem(item);
        accept();
    });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // No mnemonic: Alt+P is the list's; Enter prints.
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Print"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Print needs a printer.
    connect(lbPrinters, &QListWidget::currentItemChanged, this,
            [buttons](QListWidgetItem* current) {
                buttons->button(QDialogButtonBox::Ok)->setEnabled(current != nullptr);
            });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(lbPrinters, 1);
    layout->addWidget(buttons);
}

void TChoosePrinterForm::SetPrinters(const QStringList& printers, const QString& preselected) {
    lbPrinters->clear();
    // -1 means no line; otherwise the first line stands until preselected is found. With printers
    // A, B and C and C preselected, current goes from 0 to 2.
    int current = printers.isEmpty() ? -1 : 0;
    for (const QString& name : printers) {
        // Constructing the item with the list appends it and makes the list its owner, so
        // row(item) below is already valid.
        auto* item = new QListWidgetItem(lbPrinters);
        // The plain name is kept apart from the shown text, so that SelectedPrinter never returns
        // the "(default)" mark as part of a printer's name.
        item->setData(Qt::UserRole, name);
        if (name == preselected) {
            item->setText(QStringLiteral("%1 (default)").arg(name));
            current = lbPrinters->row(item);
        } else {
            item->setText(name);
        }
    }
    lbPrinters->setCurrentRow(current);
    lbPrinters->setFocus();
}

std::optional<QString> TChoosePrinterForm::SelectedPrinter() const {
    if (const QListWidgetItem* item = lbPrinters->currentItem())
        return item->data(Qt::UserRole).toString();
    return std::nullopt;
}

} // namespace pyralo
