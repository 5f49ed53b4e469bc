// The data explorer's clock line: the instrument's clock against the PC's when
// the download began, and the export's choice to move its times onto the PC's
// clock by that offset (off unless ticked, each time a download is shown).
#include "frmExplore.h"

#include <QCheckBox>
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
    chkShiftClock = new QCheckBox(this);
    chkShiftClock->setObjectName(QStringLiteral("chkShiftClock"));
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
    // The times stay as the instrument wrote them unless the user asks.
    chkShiftClock->setChecked(false);
    chkShiftClock->setEnabled(FClockOffset && *FClockOffset != 0);
    chkShiftClock->setText(QStringLiteral("Export times on the PC's clock (%1)")
                               .arg(SignedSecondsText(FClockOffset ? -*FClockOffset : 0)));
    chkShiftClock->setToolTip(QStringLiteral(
        "Moves every exported time (registration starts, rows, sheet names) by the offset the "
        "PYRALO's clock had from the PC's when the download began. The offset is taken as it "
        "was then; a clock that drifted during a registration is not followed."));
}

TExportSettings TExploreForm::ExportSettingsNow() const {
    TExportSettings settings;
    if (chkShiftClock->isChecked() && FClockOffset)
        settings.TimeShiftSeconds = -*FClockOffset;
    return settings;
}

} // namespace pyralo
