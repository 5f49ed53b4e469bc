/*
 * Builds the port dialog and turns its two inputs into one answer. SetPorts fills the list, and
 * SelectedPort reads the typed line and the list afresh on each call. OK and a double click both
 * end in accept(), which does not check that a port was chosen, so an accepted dialog can still
 * give nullopt.
 */
#include "frmSelectCOMPort.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace pyralo {

TSelectCOMPortForm::TSelectCOMPortForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SelectCOMPortForm"));
    setWindowTitle(QStringLiteral("Connect using..."));
    setFixedSize(255, 229);

    ListBox = new QListWidget(this);
    ListBox->setObjectName(QStringLiteral("ListBox"));
    // Two columns: lines flow top to bottom and wrap into the next column.
    ListBox->setFlow(QListView::TopToBottom);
    ListBox->setWrapping(true);
    ListBox->setResizeMode(QListView::Adjust);
    // Two cells of 115 take 230 of the 235 pixels left between the side margins (255 - 2 * 10).
    ListBox->setGridSize(QSize(115, 18));
    // The short hint is the tool tip, the long one the status line's.
    ListBox->setToolTip(QStringLiteral("Port"));
    ListBox->setStatusTip(QStringLiteral("Double-click the port that has the USB in it."));
    connect(ListBox, &QListWidget::itemDoubleClicked, this, &TSelectCOMPortForm::ListBoxDblClick);

    edPortPath = new QLineEdit(this);
    edPortPath->setObjectName(QStringLiteral("edPortPath"));
    edPortPath->setPlaceholderText(QStringLiteral("or type a device path"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 4);
    layout->addWidget(ListBox, 1);
    layout->addWidget(edPortPath);
    layout->addWidget(buttons);
}

void TSelectCOMPortForm::SetPorts(const QStringList& ports, int currentIndex) {
    ListBox->clear();
    ListBox->addItems(ports);
    // Set after the lines are in, because the index counts in the new list; -1 leaves no line
    // current.
    ListBox->setCurrentRow(currentIndex);
}

std::optional<QString> TSelectCOMPortForm::SelectedPort() const {
    const QString typed = edPortPath->text().trimmed();
    if (!typed.isEmpty())
        return typed;
    // Qt keeps the current and the selected item apart: a line can be current without being
    // highlighted, and then it does not count as a choice.
    if (const QListWidgetItem* item = ListBox->currentItem(); item && item->isSelected())
        return item->text();
    return std::nullopt;
}

void TSelectCOMPortForm::ListBoxDblClick(QListWidgetItem* item) {
    ListBox->setCurrentItem(item);
    accept();
}

} // namespace pyralo
