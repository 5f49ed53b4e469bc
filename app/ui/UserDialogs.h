// Every modal question and message of the program goes through this interface,
// so tests can answer and inspect them.
#pragma once

#include "ExploreDialogs.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace pyralo {

// The messages, questions and file dialogs shared with the data explorer, plus the
// main window's own dialogs.
class IUserDialogs : public IExploreDialogs {
public:
    // The port dialog: ports listed, current line selected (or -1). The chosen
    // port, or nothing when cancelled or no line was chosen.
    virtual std::optional<QString> ChoosePort(const QStringList& ports, int currentIndex) = 0;
    // The system's colour dialog, fully opened; nothing when cancelled.
    virtual std::optional<QColor> ChooseColor(const QColor& initial) = 0;
    // A folder browser titled "Select Directory" that may create folders.
    virtual std::optional<QString> ChooseFolder(const QString& initial) = 0;
    // A confirmation with the buttons OK and Cancel; true only for OK.
    virtual bool ConfirmOkCancel(const QString& text) = 0;
    // The printer question: printers listed, preselected chosen. The chosen
    // printer, or nothing when cancelled.
    virtual std::optional<QString> ChoosePrinter(const QStringList& printers,
                                                 const QString& preselected) = 0;
};

// Runs action; an exception that escapes it ends in the default error report.
void RunReportingErrors(IUserDialogs& dialogs, const std::function<void()>& action);

// The real thing: message boxes and the port dialog, centred on parent.
class TWidgetUserDialogs : public IUserDialogs {
public:
    explicit TWidgetUserDialogs(QWidget* parent) : FParent(parent), FShared(parent) {}
    // Messages, questions and file dialogs are the explorer's own.
    void Information(const QString& text) override { FShared.Information(text); }
    void Warning(const QString& text) override { FShared.Warning(text); }
    void ErrorReport(const QString& text) override { FShared.ErrorReport(text); }
    TAnswer Question(const QString& text) override { return FShared.Question(text); }
    std::optional<QString> SaveFileName(const TFileRequest& r) override { return FShared.SaveFileName(r); }
    std::optional<QString> OpenFileName(const TFileRequest& r) override { return FShared.OpenFileName(r); }
    QStringList OpenFileNames(const TFileRequest& r) override { return FShared.OpenFileNames(r); }
    std::optional<TExportOptions> ExportOptions(const TExportChoices& c) override {
        return FShared.ExportOptions(c);
    }
    std::optional<QString> ChoosePort(const QStringList& ports, int currentIndex) override;
    std::optional<QColor> ChooseColor(const QColor& initial) override;
    std::optional<QString> ChooseFolder(const QString& initial) override;
    bool ConfirmOkCancel(const QString& text) override;
    std::optional<QString> ChoosePrinter(const QStringList& printers,
                                         const QString& preselected) override;

private:
    QWidget* FParent;
    TWidgetExploreDialogs FShared;
};

} // namespace pyralo
