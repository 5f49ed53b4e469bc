/*
 * Builds the memory group and keeps its bar, text and erase box in step. ShowFill sets the bar and
 * the text together from one reading, and Clear empties both and unticks the box. The tick itself
 * is the only record of an erase request: EraseRequested reads it from the control and ResetErase
 * takes it away.
 */
#include "MemoryPanel.h"

#include "MemoryFill.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace pyralo {

TMemoryPanel::TMemoryPanel(QWidget* parent) : QGroupBox(QStringLiteral("Memory"), parent) {
    setObjectName(QStringLiteral("grpMemory"));
    barMemory = new QProgressBar(this);
    barMemory->setObjectName(QStringLiteral("barMemory"));
    // The bar counts in thousandths to match MemoryFillPermille: a value of 500 fills half of it.
    barMemory->setRange(0, 1000);
    barMemory->setTextVisible(false);
    lblMemory = new QLabel(this);
    lblMemory->setObjectName(QStringLiteral("lblMemory"));
    lblMemory->setTextFormat(Qt::PlainText);
    lblMemory->setToolTip(
        QStringLiteral(
            "The PYRALO reports how much it holds, not how much it can hold: the capacity is the "
            "nominal %1, enough for a year of one-minute steps on all eight channels.")
            .arg(ByteSizeText(static_cast<double>(NominalMemoryBytes))));
    chkEraseAfterDownload =
        new QCheckBox(QStringLiteral("E&rase the PYRALO's memory after this download"), this);
    chkEraseAfterDownload->setObjectName(QStringLiteral("chkEraseAfterDownload"));
    chkEraseAfterDownload->setToolTip(QStringLiteral(
        "Only once the download is saved, synced to the disk and read back whole, and only "
        "after you confirm; a cancelled, cut-off or partial download never erases."));

    auto* row = new QHBoxLayout;
    row->addWidget(barMemory, 1);
    row->addWidget(lblMemory);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(chkEraseAfterDownload);
    // Starts the panel in the same state as having no instrument.
    Clear();
}

void TMemoryPanel::ShowFill(std::optional<uint32_t> Filled) {
    // An unknown fill and an empty memory both leave the bar at 0, so the text has to tell them
    // apart. The erase box is not touched here in either case.
    if (!Filled) {
        barMemory->setValue(0);
        lblMemory->setText(QStringLiteral("not read: the PYRALO did not say how full it is"));
        return;
    }
    barMemory->setValue(MemoryFillPermille(*Filled));
    lblMemory->setText(MemoryFillText(*Filled));
}

void TMemoryPanel::Clear() {
    barMemory->setValue(0);
    lblMemory->clear();
    ResetErase();
}

bool TMemoryPanel::EraseRequested() const {
    return chkEraseAfterDownload->isChecked();
}

void TMemoryPanel::ResetErase() {
    chkEraseAfterDownload->setChecked(false);
}

} // namespace pyralo
