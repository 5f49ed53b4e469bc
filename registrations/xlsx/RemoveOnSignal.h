// Removing half-written temporary files when the program is told to stop (SIGTERM,
// SIGINT, SIGHUP) in the middle of writing them. The handler unlinks the files
// registered at that moment, then lets the signal end the program as it would have.
// Signals that the program already handles or ignores are left alone.
#pragma once

#include <string>

namespace pyralo {

class TRemoveOnSignal {
public:
    // Registers Path for the lifetime of this object. Paths beyond the handler's
    // fixed table (a few dozen at once) are simply not covered.
    explicit TRemoveOnSignal(const std::string& path);
    ~TRemoveOnSignal();
    TRemoveOnSignal(const TRemoveOnSignal&) = delete;
    TRemoveOnSignal& operator=(const TRemoveOnSignal&) = delete;

private:
    int FSlot = -1;
};

} // namespace pyralo
