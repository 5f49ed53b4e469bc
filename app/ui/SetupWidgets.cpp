/*
 * Implements a button that shows its colour as a swatch and a folder box that falls back to a
 * default folder, plus the conversion between colours and stored numbers. In both controls a
 * cancelled dialog leaves the present value untouched.
 */
#include "SetupWidgets.h"

#include "UserDialogs.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

namespace pyralo {

// Red 255, green 128, blue 0 gives 255 + 128 * 256 = 33023. Alpha is dropped, and with 24 bits
// used the result is never negative.
int32_t ColorToNumber(const QColor& colour) {
    return static_cast<int32_t>(static_cast<uint32_t>(colour.red()) | static_cast<uint32_t>(colour.green()) << 8
                                | static_cast<uint32_t>(colour.blue()) << 16);
}

// Reverses ColorToNumber: 33023 gives 255, 128 and 0. Bits above the lowest 24 are ignored.
std::optional<QColor> NumberToColor(int32_t number) {
    if (number < 0)
        return std::nullopt;
    return QColor(number & 0xFF, (number >> 8) & 0xFF, (number >> 16) & 0xFF);
}

TColorButton::TColorButton(const QString& caption, IUserDialogs& dialogs, QWidget* parent)
    : QPushButton(caption, parent), FDialogs(dialogs) {
    // Draws the swatch for the initial colour, so the icon is there before any choice.
    SetColor(FColor);
    connect(this, &QPushButton::clicked, this, [this] { ChooseColor(); });
}

void TColorButton::SetColor(const QColor& colour) {
    FColor = colour;
    QPixmap swatch(16, 16);
    swatch.fill(colour);
    // The temporary painter ends with this statement, so the pixmap is no longer being painted on
    // when the icon takes it.
    QPainter(&swatch).drawRect(0, 0, 15, 15);
    setIcon(QIcon(swatch));
}

void TColorButton::ChooseColor() {
    if (const auto chosen = FDialogs.ChooseColor(FColor))
        SetColor(*chosen);
}

TDirectoryEdit::TDirectoryEdit(IUserDialogs& dialogs, QWidget* parent)
    : QWidget(parent), FDialogs(dialogs), FEdit(new QLineEdit(this)) {
    auto* browse = new QToolButton(this);
    browse->setText(QStringLiteral("..."));
    connect(browse, &QToolButton::clicked, this, [this] { Browse(); });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FEdit, 1);
    layout->addWidget(browse);
}

QString TDirectoryEdit::Text() const { return FEdit->text(); }

void TDirectoryEdit::SetText(const QString& folder) { FEdit->setText(folder); }

// The folder is stored as given; native separators are only for display. An empty folder clears
// both hints.
void TDirectoryEdit::SetDefaultFolder(const QString& folder) {
    FDefaultFolder = folder;
    const QString shown = QDir::toNativeSeparators(folder);
    FEdit->setPlaceholderText(folder.isEmpty() ? QString()
                                               : QStringLiteral("%1 (default)").arg(shown));
    FEdit->setToolTip(folder.isEmpty()
                          ? QString()
                          : QStringLiteral("Empty: the default folder %1 is used.").arg(shown));
}

QString TDirectoryEdit::FolderInEffect() const {
    const QString typed = FEdit->text().trimmed();
    // Blanks alone count as empty, but a typed folder is returned untrimmed.
    return typed.isEmpty() ? FDefaultFolder : FEdit->text();
}

void TDirectoryEdit::Browse() {
    if (const auto chosen = FDialogs.ChooseFolder(FolderInEffect()))
        FEdit->setText(*chosen);
}

} // namespace pyralo
