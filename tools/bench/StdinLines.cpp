/*
 * Turns raw reads from standard input into lines for the handler, driven by the parent's event
 * loop.
 */
#include "StdinLines.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>

#include <unistd.h>

namespace pyralo {

void ListenToStdinLines(QObject* parent, std::function<void(const QString& line)> handler) {
    auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, parent);
    auto pending = std::make_shared<QByteArray>();
    QObject::connect(input, &QSocketNotifier::activated, parent, [input, pending, handler = std::move(handler)] {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // At end of input the descriptor stays readable, so an enabled notifier would fire
            // endlessly.
            input->setEnabled(false);
            return;
        }
        pending->append(buffer, n);
        // A read may end mid-line: "12\n3" delivers "12" and keeps "3" pending.
        qsizetype end;
        while ((end = pending->indexOf('\n')) >= 0) {
            const QString line = QString::fromLocal8Bit(pending->left(end)).trimmed();
            pending->remove(0, end + 1);
            if (!line.isEmpty())
                handler(line);
        }
    });
}

} // namespace pyralo
