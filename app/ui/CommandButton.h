// The main window's command buttons: a command link with a focus frame that can be
// seen on light and dark themes alike, so a keyboard user always knows where Enter
// and Space will act. The frame colour is chosen from the palette for contrast.
#pragma once

#include <QColor>
#include <QCommandLinkButton>
#include <QPalette>

namespace pyralo {

// Contrast ratio of two colours by relative luminance, 1 (same) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);

// The palette's highlight when it stands out from the button face by at least 3:1,
// else the button text colour, which the theme keeps readable on the face.
QColor FocusFrameColour(const QPalette& palette);

// Width of the focus frame in device-independent pixels.
inline constexpr int FocusFrameWidth = 2;

class TCommandButton : public QCommandLinkButton {
public:
    explicit TCommandButton(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace pyralo
