/*
 * Implements the modal pickers behind the dialog interface and the common error reporter. Each
 * picker blocks until the user answers and translates a cancel into an empty optional, so callers
 * need no knowledge of how each dialog signals it.
 */
#include "UserDialogs.h"

#include "frmChoosePrinter.h"
#include "frmSelectCOMPort.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>

#include <exception>

namespace pyralo {

// No exception leaves this function unless the report itself throws, so the caller carries on
// after a failure; code that must run only on success belongs inside the action.
void RunReportingErrors(IUserDialogs& dialogs, const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        dialogs.ErrorReport(QString::fromUtf8(error.what()));
    } catch (...) {
        dialogs.ErrorReport(QStringLiteral("Unknown error."));
    }
}

std::optional<QString> TWidgetUserDialogs::ChoosePort(const QStringList& ports, int currentIndex) {
    TSelectCOMPortForm dialog(DialogParentFor(FParent));
    dialog.SetPorts(ports, currentIndex);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.SelectedPort();
}

std::optional<QString> TWidgetUserDialogs::ChoosePrinter(const QStringList& printers,
                                                         const QString& preselected) {
    TChoosePrinterForm dialog(DialogParentFor(FParent));
    dialog.SetPrinters(printers, preselected);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.SelectedPrinter();
}

std::optional<QColor> TWidgetUserDialogs::ChooseColor(const QColor& initial) {
    const QColor chosen = QColorDialog::getColor(initial, DialogParentFor(FParent));
    // The colour dialog signals Cancel with an invalid colour.
    if (!chosen.isValid())
        return std::nullopt;
    return chosen;
}

// Cancel is the default button, so Enter does not confirm by accident, and closing the box also
// gives false.
bool TWidgetUserDialogs::ConfirmOkCancel(const QString& text) {
    return QMessageBox::question(DialogParentFor(FParent), QApplication::applicationDisplayName(), text,
                                 QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Ok;
}

std::optional<QString> TWidgetUserDialogs::ChooseFolder(const QString& initial) {
    const QString folder = QFileDialog::getExistingDirectory(DialogParentFor(FParent), QStringLiteral("Select Directory"), initial);
    // The folder dialog returns an empty string when cancelled.
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

} // namespace pyralo
