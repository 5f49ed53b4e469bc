// The data explorer's totals panel shown or hidden at the user's choice: a
// checkable button in the bottom row and an entry in the plot's menu. The choice is
// kept in the user's settings, so the next explorer opens the same way; a hidden
// panel computes nothing and leaves its room to the plot.
#include "frmExplore.h"

#include "dmGlobalData.h"
#include "TotalsPanel.h"

#include <QMenu>
#include <QToolButton>

namespace pyralo {

namespace {

const QString TotalsShownSection = QStringLiteral("ExploreTotals");

} // namespace

void TExploreForm::BuildTotalsToggle() {
    btnTotals = new QToolButton(this);
    btnTotals->setObjectName(QStringLiteral("btnTotals"));
    btnTotals->setText(QStringLiteral("Tot&als"));
    btnTotals->setCheckable(true);
    btnTotals->setChecked(true);
    btnTotals->setToolButtonStyle(Qt::ToolButtonTextOnly);
    btnTotals->setFocusPolicy(Qt::StrongFocus);
    btnTotals->setToolTip(QStringLiteral(
        "Show or hide the totals per hour, day or month beside the plot (Alt+A); while they "
        "are hidden, Export... adds no totals"));
    connect(btnTotals, &QToolButton::toggled, this, [this](bool shown) { SetTotalsShown(shown); });
}

void TExploreForm::RecallTotalsShown() {
    bool shown = true;
    if (FContext.GlobalData) {
        try {
            FContext.GlobalData->RecallCheckboxState(TotalsShownSection, shown);
        } catch (const std::exception& e) {
            Dialogs().ErrorReport(QString::fromStdString(e.what()));
        }
    }
    const QSignalBlocker blocker(btnTotals);
    btnTotals->setChecked(shown);
    Totals->SetShown(shown);
}

void TExploreForm::SetTotalsShown(bool Shown) {
    if (btnTotals->isChecked() != Shown) {
        btnTotals->setChecked(Shown); // comes back here through toggled
        return;
    }
    if (Totals->Shown() == Shown)
        return;
    Totals->SetShown(Shown);
    if (!FContext.GlobalData)
        return;
    try {
        FContext.GlobalData->SaveCheckboxState(TotalsShownSection, Shown);
    } catch (const std::exception& e) {
        Dialogs().ErrorReport(QString::fromStdString(e.what()));
    }
}

void TExploreForm::AddTotalsEntry(QMenu& Menu) {
    QAction* entry = Menu.addAction(QStringLiteral("&Totals beside the plot"));
    entry->setCheckable(true);
    entry->setChecked(Totals->Shown());
    connect(entry, &QAction::toggled, this, [this](bool shown) { SetTotalsShown(shown); });
}

} // namespace pyralo
