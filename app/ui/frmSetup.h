// The preferences dialog: series colours of the data explorer and the default
// folders. Loaded when created; written back every time it closes, however it
// closes - there is no cancel.
#pragma once

#include "SetupWidgets.h"

#include <QDialog>
#include <QStringList>

#include <map>

namespace pyralo {

class IUserDialogs;
class TGlobalData;

class TSetupForm : public QDialog {
    Q_OBJECT
public:
    TSetupForm(TGlobalData& globalData, IUserDialogs& dialogs, QWidget* parent = nullptr);

    // The 22 colour buttons' names in the order they are stored.
    static const QStringList& ColorButtonNames();

    TColorButton* ColorButton(const QString& name) const { return FColorButtons.at(name); }
    TDirectoryEdit* adeDefaultRegistrationsFolder = nullptr;
    TDirectoryEdit* adeDefaultCalibrationsFolder = nullptr;

    void done(int result) override;

private:
    void FormCreate();
    void FormClose();

    TGlobalData& FGlobalData;
    IUserDialogs& FDialogs;
    std::map<QString, TColorButton*> FColorButtons;
};

} // namespace pyralo
