// Answers the data explorer's questions and file dialogs from the test and records
// every message and request.
#pragma once

#include "ExploreDialogs.h"

#include <QStringList>

#include <vector>

namespace pyralo::test {

// Base is IExploreDialogs or an interface derived from it.
template <class Base> class TFakeExploreDialogsOf : public Base {
public:
    QStringList Informations, Warnings, Errors, Questions;
    std::vector<TFileRequest> SaveRequests, OpenRequests;
    TAnswer Answer = TAnswer::Yes;
    std::optional<QString> SaveAnswer, OpenAnswer;
    // Several files chosen at once; OpenAnswer alone when empty.
    QStringList OpenAnswers;
    // The export dialog's answer (whole download unless told), and what it offered.
    std::optional<TExportOptions> ExportAnswer = TExportOptions{};
    std::vector<TExportChoices> ExportRequests;

    void Information(const QString& text) override { Informations << text; }
    void Warning(const QString& text) override { Warnings << text; }
    void ErrorReport(const QString& text) override { Errors << text; }
    TAnswer Question(const QString& text) override {
        Questions << text;
        return Answer;
    }
    std::optional<QString> SaveFileName(const TFileRequest& request) override {
        SaveRequests.push_back(request);
        return SaveAnswer;
    }
    std::optional<QString> OpenFileName(const TFileRequest& request) override {
        OpenRequests.push_back(request);
        return OpenAnswer;
    }
    QStringList OpenFileNames(const TFileRequest& request) override {
        OpenRequests.push_back(request);
        if (!OpenAnswers.isEmpty())
            return OpenAnswers;
        return OpenAnswer ? QStringList{*OpenAnswer} : QStringList{};
    }
    std::optional<TExportOptions> ExportOptions(const TExportChoices& choices) override {
        ExportRequests.push_back(choices);
        return ExportAnswer;
    }
};

using TFakeExploreDialogs = TFakeExploreDialogsOf<IExploreDialogs>;

} // namespace pyralo::test
