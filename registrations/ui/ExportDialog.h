// The export's own small dialog, before the file is chosen: whole download,
// the selected registrations, or the time range in view; and whether the times
// are moved onto the PC's clock.
#pragma once

#include "ExportOptions.h"

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QRadioButton;

namespace pyralo {

class TExportDialog : public QDialog {
    Q_OBJECT
public:
    TExportDialog(const TExportChoices& Choices, QWidget* parent = nullptr);

    TExportOptions Options() const;

    QRadioButton* rbWholeDownload = nullptr;
    QRadioButton* rbSelectedRegistrations = nullptr;
    QRadioButton* rbVisibleRange = nullptr;
    QCheckBox* chkShiftClock = nullptr;
    QDialogButtonBox* Buttons = nullptr;
};

} // namespace pyralo
