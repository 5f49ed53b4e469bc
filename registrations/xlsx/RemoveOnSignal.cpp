#include "RemoveOnSignal.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace pyralo {

namespace {

constexpr int SlotCount = 32;
constexpr size_t MaxPath = 4096;

// The handler may run at any moment on any thread: it only reads slots whose flag
// says they are complete, and calls nothing but unlink, signal and raise.
struct TSlot {
    std::atomic<bool> used{false};
    std::atomic<bool> ready{false};
    char path[MaxPath];
};
TSlot slots[SlotCount];

constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};

void removeAndResignal(int signal) {
    for (TSlot& slot : slots)
        if (slot.ready.load())
            ::unlink(slot.path);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void installOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int signal : Signals) {
            struct sigaction current {};
            if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
                (current.sa_flags & SA_SIGINFO))
                continue; // someone else decides what this signal does
            struct sigaction action {};
            action.sa_handler = removeAndResignal;
            sigemptyset(&action.sa_mask);
            for (int other : Signals)
                sigaddset(&action.sa_mask, other);
            ::sigaction(signal, &action, nullptr);
        }
    });
}

} // namespace

TRemoveOnSignal::TRemoveOnSignal(const std::string& path) {
    if (path.size() >= MaxPath)
        return;
    installOnce();
    for (int i = 0; i < SlotCount; ++i) {
        bool expected = false;
        if (slots[i].used.compare_exchange_strong(expected, true)) {
            std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
            slots[i].ready.store(true);
            FSlot = i;
            return;
        }
    }
}

TRemoveOnSignal::~TRemoveOnSignal() {
    if (FSlot < 0)
        return;
    slots[FSlot].ready.store(false);
    slots[FSlot].used.store(false);
}

} // namespace pyralo
