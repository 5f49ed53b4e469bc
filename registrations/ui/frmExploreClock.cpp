// The data explorer's clock line: the instrument's clock against the PC's when
// the download began; the export dialog offers to move the times onto the PC's
// clock by that offset (off unless ticked, at every export).
#include "frmExplore.h"

#include "TotalsPanel.h"

#include <QLabel>

namespace pyralo {

void TExploreForm::BuildClockControls() {
    lblClockOffset = new QLabel(this);
    lblClockOffset->setObjectName(QStringLiteral("lblClockOffset"));
    lblClockOffset->setTextFormat(Qt::PlainText);
    lblClockOffset->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // It gives way to the buttons in a narrow window; the whole line is its tooltip.
    lblClockOffset->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblClockOffset->setMinimumWidth(0);
    SetClockReading(std::nullopt);
}

void TExploreForm::SetClockReading(const std::optional<TClockReading>& Clock) {
    FClockOffset = Clock ? ClockOffsetSeconds(*Clock) : std::nullopt;
    if (!Clock)
        lblClockOffset->setText(QStringLiteral("PYRALO clock: not read with this download"));
    else if (!FClockOffset)
        lblClockOffset->setText(
            QStringLiteral("PYRALO clock: it held no valid date when the download began"));
    else
        lblClockOffset->setText(QStringLiteral("PYRALO clock when the download began: %1")
                                    .arg(ClockOffsetText(*FClockOffset)));
    lblClockOffset->setToolTip(lblClockOffset->text());
}

TExportSettings TExploreForm::ExportSettingsFor(const TExportOptions& Options) const {
    TExportSettings settings;
    if (Options.ShiftClock && FClockOffset)
        settings.TimeShiftSeconds = -*FClockOffset;
    settings.TotalsPer = Totals->ExportedPer();
    return settings;
}

} // namespace pyralo
