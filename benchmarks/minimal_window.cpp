// The floor of the start-up benchmarks (startup_side_by_side.sh,
// startup_instructions.sh): a Qt Widgets main window with a label, shown, then
// quit, built by the scripts against the same Qt as PYRALO2.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("minimal")));
    window.show();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return QApplication::exec();
}
