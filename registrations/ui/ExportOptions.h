// What the explorer's export writes, as the export dialog sets it. Further
// choices of the export (a check box of the dialog) belong here too.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace pyralo {

enum class TExportScope {
    WholeDownload,         // every registration of the download(s)
    SelectedRegistrations, // the registrations selected in the table, whole
    VisibleRange,          // the rows whose time lies in the time range in view
};

struct TExportOptions {
    TExportScope Scope = TExportScope::WholeDownload;
    // Every time moved onto the PC's clock by the offset the download read.
    bool ShiftClock = false;
};

// What the dialog offers: the counts and the range it names beside each choice.
struct TExportChoices {
    int Registrations = 0;
    int Selected = 0;
    QString VisibleFrom, VisibleTo; // "yyyy-MM-dd HH:mm:ss"; empty: nothing in view
    // The instrument's clock less the PC's when the download began; none when it
    // was not read (then there is nothing to move the times by).
    std::optional<int64_t> ClockOffset;
    TExportOptions Initial;
};

} // namespace pyralo
