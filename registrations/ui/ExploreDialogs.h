// Every modal message, question and file dialog of the data explorer and the
// download flow, so tests can answer and inspect them.
#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace pyralo {

// A question box closed without choosing (Escape, close box) answers Cancel.
enum class TAnswer { Yes, No, Cancel };

struct TFileRequest {
    QString Title;
    QString Folder;        // the dialog's own default when empty
    QString Filter;        // Qt form: "CSV files (*.csv);;All files (*)"
    QString DefaultSuffix; // without the point; added to a name without extension
    bool ConfirmOverwrite = true;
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
};

// Message boxes and file dialogs, centred on the parent.
class TWidgetExploreDialogs : public IExploreDialogs {
public:
    explicit TWidgetExploreDialogs(QWidget* parent) : FParent(parent) {}
    void Information(const QString& text) override;
    void Warning(const QString& text) override;
    void ErrorReport(const QString& text) override;
    TAnswer Question(const QString& text) override;
    std::optional<QString> SaveFileName(const TFileRequest& request) override;
    std::optional<QString> OpenFileName(const TFileRequest& request) override;

private:
    QWidget* FParent;
};

} // namespace pyralo
