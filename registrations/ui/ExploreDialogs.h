// Every modal message, question and file dialog of the data explorer and the
// download flow, so tests can answer and inspect them.
#pragma once

#include "ExportOptions.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

namespace pyralo {

// A question box closed without choosing (Escape, close box) answers Cancel.
enum class TAnswer { Yes, No, Cancel };

struct TFileRequest {
    QString Title;
    QString Folder;        // the dialog's own default when empty
    QString Filter;        // Qt form: "CSV files (*.csv);;All files (*)"
    QString DefaultSuffix; // without the point; added to a name without extension
    bool ConfirmOverwrite = true;
    QString FileName;       // the name suggested, in Folder; none when empty
    QString SelectedFilter; // the filter chosen at the start; the first when empty
    // Files offered beside the folder view, newest first (open dialogs only), and
    // a word about the list, such as which files were taken off it.
    QStringList Recent;
    QString RecentNote;
};

class IExploreDialogs {
public:
    virtual ~IExploreDialogs() = default;
    // Modal messages with one OK button.
    virtual void Information(const QString& text) = 0;
    virtual void Warning(const QString& text) = 0;
    // The default error report: a modal box with the error's message.
    virtual void ErrorReport(const QString& text) = 0;
    // A confirmation with the buttons Yes and No.
    virtual TAnswer Question(const QString& text) = 0;
    // The chosen file, or nothing when cancelled.
    virtual std::optional<QString> SaveFileName(const TFileRequest& request) = 0;
    virtual std::optional<QString> OpenFileName(const TFileRequest& request) = 0;
    // Several files at once (or one from the recent list); empty when cancelled.
    virtual QStringList OpenFileNames(const TFileRequest& request) = 0;
    // The export dialog: what to export; nothing when cancelled.
    virtual std::optional<TExportOptions> ExportOptions(const TExportChoices& choices) = 0;
};

// The window a dialog belongs over: the window that asked (TDialogOwnerScope), else
// the modal dialog or window the user is working in, else fallback. One set of
// dialogs serves the main window and every explorer it opens, so the owner given at
// construction is often not the window that asks.
QWidget* DialogParentFor(QWidget* fallback);

// While alive, dialogs opened through the widget dialogs belong over Owner's window.
class TDialogOwnerScope {
public:
    explicit TDialogOwnerScope(QWidget* Owner);
    ~TDialogOwnerScope();
    TDialogOwnerScope(const TDialogOwnerScope&) = delete;
    TDialogOwnerScope& operator=(const TDialogOwnerScope&) = delete;

private:
    QPointer<QWidget> FPrevious;
};

// The dialogs of Inner, opened over Owner's window.
class TOwnedExploreDialogs : public IExploreDialogs {
public:
    TOwnedExploreDialogs(std::shared_ptr<IExploreDialogs> Inner, QWidget* Owner)
        : FInner(std::move(Inner)), FOwner(Owner) {}
    void Information(const QString& text) override { TDialogOwnerScope s(FOwner); FInner->Information(text); }
    void Warning(const QString& text) override { TDialogOwnerScope s(FOwner); FInner->Warning(text); }
    void ErrorReport(const QString& text) override { TDialogOwnerScope s(FOwner); FInner->ErrorReport(text); }
    TAnswer Question(const QString& text) override {
        TDialogOwnerScope s(FOwner);
        return FInner->Question(text);
    }
    std::optional<QString> SaveFileName(const TFileRequest& r) override {
        TDialogOwnerScope s(FOwner);
        return FInner->SaveFileName(r);
    }
    std::optional<QString> OpenFileName(const TFileRequest& r) override {
        TDialogOwnerScope s(FOwner);
        return FInner->OpenFileName(r);
    }
    QStringList OpenFileNames(const TFileRequest& r) override {
        TDialogOwnerScope s(FOwner);
        return FInner->OpenFileNames(r);
    }
    std::optional<TExportOptions> ExportOptions(const TExportChoices& c) override {
        TDialogOwnerScope s(FOwner);
        return FInner->ExportOptions(c);
    }

private:
    std::shared_ptr<IExploreDialogs> FInner;
    QWidget* FOwner;
};

// Message boxes and file dialogs, centred on the window that opened them
// (DialogParentFor the parent).
class TWidgetExploreDialogs : public IExploreDialogs {
public:
    explicit TWidgetExploreDialogs(QWidget* parent) : FParent(parent) {}
    void Information(const QString& text) override;
    void Warning(const QString& text) override;
    void ErrorReport(const QString& text) override;
    TAnswer Question(const QString& text) override;
    std::optional<QString> SaveFileName(const TFileRequest& request) override;
    std::optional<QString> OpenFileName(const TFileRequest& request) override;
    QStringList OpenFileNames(const TFileRequest& request) override;
    std::optional<TExportOptions> ExportOptions(const TExportChoices& choices) override;

private:
    QWidget* FParent;
};

} // namespace pyralo
