#include "ExploreDialogs.h"
#include "ExploreRules.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>

namespace pyralo {

namespace {

QString title() { return QApplication::applicationDisplayName(); }

// Qt places a dialog with a parent over the centre of the parent's window.
QWidget* over(QWidget* fallback) { return DialogParentFor(fallback); }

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

namespace {
// The window that asked, set by TDialogOwnerScope; dialogs run on the GUI thread only.
QPointer<QWidget> CurrentOwner;
} // namespace

TDialogOwnerScope::TDialogOwnerScope(QWidget* Owner) : FPrevious(CurrentOwner) { CurrentOwner = Owner; }

TDialogOwnerScope::~TDialogOwnerScope() { CurrentOwner = FPrevious; }

QWidget* DialogParentFor(QWidget* fallback) {
    if (CurrentOwner && CurrentOwner->isVisible())
        return CurrentOwner->window();
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return fallback;
}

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
    QMessageBox::information(over(FParent), title(), text);
}

void TWidgetExploreDialogs::Warning(const QString& text) { QMessageBox::warning(over(FParent), title(), text); }

void TWidgetExploreDialogs::ErrorReport(const QString& text) {
    QMessageBox::critical(over(FParent), title(), text);
}

TAnswer TWidgetExploreDialogs::Question(const QString& text) {
    QMessageBox box(QMessageBox::Question, title(), text, QMessageBox::Yes | QMessageBox::No, over(FParent));
    const int result = box.exec();
    if (result == QMessageBox::Yes)
        return TAnswer::Yes;
    if (result == QMessageBox::No && box.clickedButton() == box.button(QMessageBox::No))
        return TAnswer::No;
    return TAnswer::Cancel;
}

std::optional<QString> TWidgetExploreDialogs::SaveFileName(const TFileRequest& request) {
    return runFileDialog(over(FParent), request, true);
}

std::optional<QString> TWidgetExploreDialogs::OpenFileName(const TFileRequest& request) {
    return runFileDialog(over(FParent), request, false);
}

} // namespace pyralo
