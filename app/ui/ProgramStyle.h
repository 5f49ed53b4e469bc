// The program's style: the platform's own, except that the command-link
// buttons' arrow is read as the PNG it is. Qt's style reads it by file name,
// which first loads every installed image format plugin (and the libraries
// behind them) to hear that none of them wants a PNG; for the first frame of
// the main window that was more work than drawing it.
#pragma once

#include <QProxyStyle>

namespace pyralo {

class TProgramStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

} // namespace pyralo
