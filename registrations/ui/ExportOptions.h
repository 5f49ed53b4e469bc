// What the explorer's export writes, as the export dialog sets it. Further
// choices of the export (a check box of the dialog) belong here too.
#pragma once

#include <QString>

namespace pyralo {

enum class TExportScope {
    WholeDownload,         // every registration of the download(s)
    SelectedRegistrations, // the registrations selected in the table, whole
    VisibleRange,          // the rows whose time lies in the time range in view
};

struct TExportOptions {
    TExportScope Scope = TExportScope::WholeDownload;
};

// What the dialog offers: the counts and the range it names beside each choice.
struct TExportChoices {
    int Registrations = 0;
    int Selected = 0;
    QString VisibleFrom, VisibleTo; // "yyyy-MM-dd HH:mm:ss"; empty: nothing in view
    TExportOptions Initial;
};

} // namespace pyralo
