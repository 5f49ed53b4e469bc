#include "ExploreDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace pyralo {

namespace {

QString title() { return QApplication::applicationDisplayName(); }

std::optional<QString> runFileDialog(QWidget* parent, const TFileRequest& request, bool save) {
    QFileDialog dialog(parent, request.Title, request.Folder, request.Filter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!request.DefaultSuffix.isEmpty())
        dialog.setDefaultSuffix(request.DefaultSuffix);
    if (!request.ConfirmOverwrite)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace

void TWidgetExploreDialogs::Information(const QString& text) {
    QMessageBox::information(FParent, title(), text);
}

void TWidgetExploreDialogs::Warning(const QString& text) { QMessageBox::warning(FParent, title(), text); }

void TWidgetExploreDialogs::ErrorReport(const QString& text) {
    QMessageBox::critical(FParent, title(), text);
}

TAnswer TWidgetExploreDialogs::Question(const QString& text) {
    QMessageBox box(QMessageBox::Question, title(), text, QMessageBox::Yes | QMessageBox::No, FParent);
    const int result = box.exec();
    if (result == QMessageBox::Yes)
        return TAnswer::Yes;
    if (result == QMessageBox::No && box.clickedButton() == box.button(QMessageBox::No))
        return TAnswer::No;
    return TAnswer::Cancel;
}

std::optional<QString> TWidgetExploreDialogs::SaveFileName(const TFileRequest& request) {
    return runFileDialog(FParent, request, true);
}

std::optional<QString> TWidgetExploreDialogs::OpenFileName(const TFileRequest& request) {
    return runFileDialog(FParent, request, false);
}

} // namespace pyralo
