/*
 * Draws a contrasting rectangle around a command link button while it has focus. After the style
 * has painted, paintEvent asks FocusFrameColour for the pen colour, which weighs highlight against
 * button face through ContrastRatio. Nothing is cached, so a changed palette takes effect at the
 * next paint.
 */
#include "CommandButton.h"

#include <QPainter>

#include <algorithm>

#include <cmath>

namespace pyralo {

namespace {

double Channel(int value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * Channel(rgb.red()) + 0.7152 * Channel(rgb.green()) + 0.0722 * Channel(rgb.blue());
}

} // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    // The 0.05 keeps the divisor above zero: white and black give 1.05 / 0.05 = 21, in either
    // argument order.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor FocusFrameColour(const QPalette& palette) {
    const QColor face = palette.color(QPalette::Button);
    const QColor highlight = palette.color(QPalette::Highlight);
    return ContrastRatio(highlight, face) >= 3.0 ? highlight : palette.color(QPalette::ButtonText);
}

TCommandButton::TCommandButton(const QString& text, QWidget* parent) : QCommandLinkButton(text, parent) {
    // Tab and click both give focus, as on any push button.
    setFocusPolicy(Qt::StrongFocus);
}

void TCommandButton::paintEvent(QPaintEvent* event) {
    QCommandLinkButton::paintEvent(event);
    if (!hasFocus())
        return;
    // Drawn over the style's own (often faint) focus hint, inside the button's rectangle.
    QPainter painter(this);
    QPen pen(FocusFrameColour(palette()), FocusFrameWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so moving in by half its width (1 for a width of 2) keeps
    // the whole stroke inside the widget.
    const qreal inset = FocusFrameWidth / 2.0;
    painter.drawRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
}

} // namespace pyralo
