/*
 * Builds a white, frameless window with a column of three labels, then shows it and lets one timer
 * close it.
 */
#include "SplashScreen.h"

#include "Logo.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace pyralo {

TSplashScreen::TSplashScreen(const QString& versionLine, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("AdvSmoothSplashScreen"));
    // Closing also deletes the object, so it must be created with new and not used after the timer
    // fires.
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, QColor(0x1f, 0x3a, 0x5f));
    setPalette(palette);

    auto* title = new QLabel(QStringLiteral("PYRALO 2.0 TOOLS"), this);
    QFont font = title->font();
    font.setPointSize(font.pointSize() * 2);
    font.setBold(true);
    title->setFont(font);
    auto* picture = new QLabel(this);
    picture->setPixmap(LogoPixmap());
    auto* version = new QLabel(versionLine, this);
    version->setObjectName(QStringLiteral("lblSplashVersion"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 24, 40, 24);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    // Only the picture stretches, so it takes the spare height between title and version.
    layout->addWidget(picture, 1, Qt::AlignCenter);
    layout->addWidget(version, 0, Qt::AlignHCenter);
    resize(420, 240);
}

void TSplashScreen::ShowFor(int milliseconds) {
    show();
    raise();
    // Returns at once; the close needs a running event loop, and is dropped if the window is
    // destroyed earlier.
    QTimer::singleShot(milliseconds, this, &QWidget::close);
}

} // namespace pyralo
