// The splash screen: title, logo and version line; closes itself after a while and
// stays above the main window meanwhile.
#pragma once

#include <QWidget>

namespace pyralo {

class TSplashScreen : public QWidget {
public:
    explicit TSplashScreen(const QString& versionLine, QWidget* parent = nullptr);
    void ShowFor(int milliseconds);
};

inline constexpr int SplashMilliseconds = 3000;

} // namespace pyralo
