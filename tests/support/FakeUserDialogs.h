// Answers the program's modal questions from the test and records every message.
#pragma once

#include "FakeExploreDialogs.h"
#include "UserDialogs.h"

#include <functional>

namespace pyralo::test {

class TFakeUserDialogs : public TFakeExploreDialogsOf<IUserDialogs> {
public:
    int PortDialogs = 0;
    QStringList PortsOffered;
    std::optional<QString> PortAnswer;
    std::optional<QColor> ColorAnswer;
    std::optional<QString> FolderAnswer;
    QStringList OkCancelQuestions;
    bool OkCancelAnswer = true;
    // The printer question: what was offered and preselected, and the answer.
    QStringList PrintersOffered;
    QString PrinterPreselected;
    std::optional<QString> PrinterAnswer;
    // Runs while an OK/Cancel question is open, to look at the window then.
    std::function<void()> OnOkCancel;

    std::optional<QString> ChoosePort(const QStringList& ports, int) override {
        ++PortDialogs;
        PortsOffered = ports;
        return PortAnswer;
    }
    std::optional<QColor> ChooseColor(const QColor&) override { return ColorAnswer; }
    QStringList FolderInitials; // where each folder browser started
    std::optional<QString> ChooseFolder(const QString& initial) override {
        FolderInitials << initial;
        return FolderAnswer;
    }
    std::optional<QString> ChoosePrinter(const QStringList& printers,
                                         const QString& preselected) override {
        PrintersOffered = printers;
        PrinterPreselected = preselected;
        return PrinterAnswer;
    }
    bool ConfirmOkCancel(const QString& text) override {
        OkCancelQuestions << text;
        if (OnOkCancel)
            OnOkCancel();
        return OkCancelAnswer;
    }
};

} // namespace pyralo::test
