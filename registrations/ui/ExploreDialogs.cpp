#include "ExploreDialogs.h"
#include "ExploreRules.h"
#include "ExportDialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace pyralo {

namespace {

QString title() { return QApplication::applicationDisplayName(); }

// Qt places a dialog with a parent over the centre of the parent's window.
QWidget* over(QWidget* fallback) { return DialogParentFor(fallback); }

// Whole file names: the detail view, its name column as wide as the longest
// name (the view scrolls sideways rather than cut one), and a dialog wide enough
// for the usual names.
void showWholeNames(QFileDialog& dialog) {
    dialog.setViewMode(QFileDialog::Detail);
    if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        view->setTextElideMode(Qt::ElideNone);
        view->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    }
    if (auto* view = dialog.findChild<QListView*>(QStringLiteral("listView")))
        view->setTextElideMode(Qt::ElideNone);
    const QFontMetrics metrics(dialog.font());
    int width = dialog.sizeHint().width();
    width = std::max(width, metrics.horizontalAdvance(QLatin1Char('x')) * 110);
    if (const QScreen* screen = dialog.screen())
        width = std::min(width, screen->availableGeometry().width() * 9 / 10);
    dialog.resize(std::max(width, dialog.width()), dialog.height());
}

// The recent files as a list under the folder view: a double click (or Enter)
// opens one, a single click puts it in the name box. Recent holds the choice.
void addRecentList(QFileDialog& dialog, const TFileRequest& request,
                   std::optional<QString>& Recent) {
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (!grid || (request.Recent.isEmpty() && request.RecentNote.isEmpty()))
        return;
    auto* box = new QWidget(&dialog);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("&Recent downloads (double-click to open):"), box);
    column->addWidget(label);
    if (!request.Recent.isEmpty()) {
        auto* list = new QListWidget(box);
        list->setObjectName(QStringLiteral("lstRecent"));
        list->setTextElideMode(Qt::ElideNone);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        for (const QString& file : request.Recent) {
            auto* item = new QListWidgetItem(QDir::toNativeSeparators(file), list);
            item->setData(Qt::UserRole, file);
        }
        const int rows = static_cast<int>(std::min<qsizetype>(request.Recent.size(), 5));
        list->setFixedHeight(list->sizeHintForRow(0) * rows + 2 * list->frameWidth() +
                             list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2);
        label->setBuddy(list);
        QObject::connect(list, &QListWidget::itemClicked, &dialog,
                         [&dialog](QListWidgetItem* item) {
                             dialog.selectFile(item->data(Qt::UserRole).toString());
                         });
        QObject::connect(list, &QListWidget::itemActivated, &dialog,
                         [&dialog, &Recent](QListWidgetItem* item) {
                             Recent = item->data(Qt::UserRole).toString();
                             // QFileDialog's own accept() checks the name box, which may hold
                             // another name: this file was chosen.
                             static_cast<QDialog&>(dialog).done(QDialog::Accepted);
                         });
        column->addWidget(list);
    }
    if (!request.RecentNote.isEmpty()) {
        auto* note = new QLabel(request.RecentNote, box);
        note->setObjectName(QStringLiteral("lblRecentNote"));
        note->setWordWrap(true);
        note->setTextFormat(Qt::PlainText);
        column->addWidget(note);
    }
    grid->addWidget(box, grid->rowCount(), 0, 1, grid->columnCount());
}

// Save: one name; open: one or, with Many, several existing files.
QStringList runFileDialog(QWidget* parent, const TFileRequest& request, bool save,
                          bool Many = false) {
    QFileDialog dialog(parent, request.Title, request.Folder, request.Filter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save   ? QFileDialog::AnyFile
                       : Many ? QFileDialog::ExistingFiles
                              : QFileDialog::ExistingFile);
    // Qt's own dialog, so the names are shown whole and the recent files can
    // stand in it.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // No default suffix on the dialog itself: it would add the same one whatever
    // filter is chosen. The selected filter decides instead (WithFilterSuffix).
    if (!request.ConfirmOverwrite)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!request.SelectedFilter.isEmpty())
        dialog.selectNameFilter(request.SelectedFilter);
    if (!request.FileName.isEmpty())
        dialog.selectFile(request.FileName);
    std::optional<QString> recent;
    if (!save)
        addRecentList(dialog, request, recent);
    showWholeNames(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    if (recent)
        return {*recent};
    if (dialog.selectedFiles().isEmpty())
        return {};
    if (!save)
        return Many ? dialog.selectedFiles() : QStringList{dialog.selectedFiles().constFirst()};
    return {WithFilterSuffix(dialog.selectedFiles().constFirst(), dialog.selectedNameFilter(),
                             request.DefaultSuffix)};
}

std::optional<QString> firstOf(const QStringList& files) {
    if (files.isEmpty())
        return std::nullopt;
    return files.constFirst();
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
    return firstOf(runFileDialog(over(FParent), request, true));
}

std::optional<QString> TWidgetExploreDialogs::OpenFileName(const TFileRequest& request) {
    return firstOf(runFileDialog(over(FParent), request, false));
}

QStringList TWidgetExploreDialogs::OpenFileNames(const TFileRequest& request) {
    return runFileDialog(over(FParent), request, false, true);
}

std::optional<TExportOptions> TWidgetExploreDialogs::ExportOptions(const TExportChoices& choices) {
    TExportDialog dialog(choices, over(FParent));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Options();
}

} // namespace pyralo
