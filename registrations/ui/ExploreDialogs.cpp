#include "ExploreDialogs.h"
#include "ExploreRules.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>

namespace pyralo {

namespace {

QString title() { return QApplication::applicationDisplayName(); }

std::optional<QString> runFileDialog(QWidget* parent, const TFileRequest& request, bool save) {
    QFileDialog dialog(parent, request.Title, request.Folder, request.Filter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // No default suffix on the dialog itself: it would add the same one whatever
    // filter is chosen. The selected filter decides instead (WithFilterSuffix).
    if (!request.ConfirmOverwrite)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = dialog.selectedFiles().constFirst();
    return save ? WithFilterSuffix(chosen, dialog.selectedNameFilter(), request.DefaultSuffix) : chosen;
}

} // namespace

QString WithFilterSuffix(const QString& FileName, const QString& SelectedFilter, const QString& DefaultSuffix) {
    if (FileName.isEmpty() || QFileInfo(FileName).fileName().contains(QLatin1Char('.')))
        return FileName;
    // The first "*.ext" pattern of a filter such as "CSV files (*.csv)".
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    const QRegularExpressionMatch match = pattern.match(SelectedFilter);
    const QString suffix = match.hasMatch() ? match.captured(1) : DefaultSuffix;
    return suffix.isEmpty() ? FileName : FileName + QLatin1Char('.') + suffix;
}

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
