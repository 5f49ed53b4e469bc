// The firm's logo, for the main window's top panel and the splash screen.
#pragma once

#include <QPixmap>

namespace pyralo {

// Read as PNG without asking the image format plugins first: Qt otherwise
// loads every installed one (and the libraries behind them) just to hear that
// none of them wants this file.
QPixmap LogoPixmap();

} // namespace pyralo
