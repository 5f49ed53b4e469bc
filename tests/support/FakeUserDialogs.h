// Answers the program's modal questions from the test and records every message.
#pragma once

#include "UserDialogs.h"

namespace pyralo::test {

class TFakeUserDialogs : public IUserDialogs {
public:
    QStringList Informations, Warnings, Errors;
    int PortDialogs = 0;
    QStringList PortsOffered;
    std::optional<QString> PortAnswer;
    std::optional<QColor> ColorAnswer;
    std::optional<QString> FolderAnswer;

    void Information(const QString& text) override { Informations << text; }
    void Warning(const QString& text) override { Warnings << text; }
    void ErrorReport(const QString& text) override { Errors << text; }
    std::optional<QString> ChoosePort(const QStringList& ports, int) override {
        ++PortDialogs;
        PortsOffered = ports;
        return PortAnswer;
    }
    std::optional<QColor> ChooseColor(const QColor&) override { return ColorAnswer; }
    std::optional<QString> ChooseFolder(const QString&) override { return FolderAnswer; }
};

} // namespace pyralo::test
