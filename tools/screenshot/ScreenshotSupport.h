// What the screenshot programs share: waiting on the event loop for a
// condition, dialogs that print their messages instead of waiting for a click,
// and saving a window's picture.
#pragma once

#include "UserDialogs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QWidget>

#include <cstdio>
#include <functional>

namespace pyralo::screenshot {

inline bool Wait(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Messages are printed, never waited on.
class TPrintingDialogs : public TWidgetUserDialogs {
public:
    TPrintingDialogs() : TWidgetUserDialogs(nullptr) {}
    void Information(const QString& text) override {
        std::fprintf(stderr, "information: %s\n", qPrintable(text));
    }
    void Warning(const QString& text) override {
        std::fprintf(stderr, "warning: %s\n", qPrintable(text));
    }
    void ErrorReport(const QString& text) override {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
    }
};

inline bool Save(QWidget* widget, const QString& file) {
    const bool ok = widget->grab().save(file);
    std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "could not write", qPrintable(file));
    return ok;
}

} // namespace pyralo::screenshot
