// The two ready-made controls of the preferences dialog: a colour-picker button and
// a folder box with a browse button. Both ask the user through IUserDialogs.
#pragma once

#include <QColor>
#include <QPushButton>
#include <QWidget>

#include <cstdint>
#include <optional>

class QLineEdit;

namespace pyralo {

class IUserDialogs;

// Colour numbers as the settings file keeps them: red in the low byte, then green,
// then blue. Negative numbers are the old platform's system colours, which have no
// meaning here: they give nothing.
int32_t ColorToNumber(const QColor& colour);
std::optional<QColor> NumberToColor(int32_t number);

class TColorButton : public QPushButton {
public:
    TColorButton(const QString& caption, IUserDialogs& dialogs, QWidget* parent = nullptr);
    QColor Color() const { return FColor; }
    void SetColor(const QColor& colour);

private:
    void ChooseColor();
    IUserDialogs& FDialogs;
    QColor FColor = Qt::black;
};

class TDirectoryEdit : public QWidget {
public:
    explicit TDirectoryEdit(IUserDialogs& dialogs, QWidget* parent = nullptr);
    QString Text() const;
    void SetText(const QString& folder);
    // The folder used while the box is empty: shown greyed in the empty box,
    // marked as the default, and where browsing starts.
    void SetDefaultFolder(const QString& folder);
    // The typed folder, or the default one when the box is empty.
    QString FolderInEffect() const;
    QLineEdit* Edit() const { return FEdit; }
    // The browse button's action.
    void Browse();

private:
    IUserDialogs& FDialogs;
    QLineEdit* FEdit;
    QString FDefaultFolder;
};

} // namespace pyralo
