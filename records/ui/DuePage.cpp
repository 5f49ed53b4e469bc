/*
 * Lists the instruments whose calibration runs out within a chosen number of days. SetInstruments
 * stores the records, the interval and the day to count from; Fill then works the table out afresh
 * from those values and the spin box, so a change of days needs no new read of the records.
 * Activating a row only passes its serial number on through instrumentChosen, and the receiver
 * decides what to show.
 */
#include "DuePage.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace pyralo {

namespace {

constexpr int DefaultWithinDays = 30;

QString dayText(const QDate& d) {
    return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

} // namespace

TDuePage::TDuePage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tsDue"));
    seWithinDays = new QSpinBox(this);
    seWithinDays->setObjectName(QStringLiteral("seWithinDays"));
    // The same bounds as `due --within`.
    seWithinDays->setRange(0, 36500);
    seWithinDays->setValue(DefaultWithinDays);
    seWithinDays->setSuffix(QStringLiteral(" days"));
    lblInterval = new QLabel(this);
    lblInterval->setObjectName(QStringLiteral("lblInterval"));

    twDue = new QTableWidget(0, 4, this);
    twDue->setObjectName(QStringLiteral("twDue"));
    twDue->setHorizontalHeaderLabels({QStringLiteral("Serial number"),
                                      QStringLiteral("Device name"), QStringLiteral("Calibrated"),
                                      QStringLiteral("Due")});
    twDue->setEditTriggers(QAbstractItemView::NoEditTriggers);
    twDue->setSelectionBehavior(QAbstractItemView::SelectRows);
    twDue->setSelectionMode(QAbstractItemView::SingleSelection);
    twDue->verticalHeader()->setVisible(false);
    twDue->horizontalHeader()->setStretchLastSection(true);
    twDue->setToolTip(QStringLiteral("Double-click an instrument to see its history"));

    auto* top = new QHBoxLayout;
    auto* within = new QLabel(QStringLiteral("Due &within"), this);
    within->setBuddy(seWithinDays);
    top->addWidget(within);
    top->addWidget(seWithinDays);
    top->addSpacing(16);
    top->addWidget(lblInterval, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(twDue, 1);

    // Connected after setValue above, so building the page does not run Fill before there are
    // instruments to list.
    connect(seWithinDays, &QSpinBox::valueChanged, this, [this] { Fill(); });
    connect(twDue, &QTableWidget::cellActivated, this, [this](int row, int) {
        // Column 0 holds the bare serial number, which is what the receiver finds the instrument
        // by; a change of column order has to change this too.
        if (QTableWidgetItem* item = twDue->item(row, 0))
            emit instrumentChosen(item->text());
    });
}

void TDuePage::SetInstruments(std::vector<TInstrumentCalibration> instruments, int intervalMonths,
                              const QDate& today) {
    FInstruments = std::move(instruments);
    FIntervalMonths = intervalMonths;
    FToday = today;
    lblInterval->setText(
        QStringLiteral("Calibration interval: %1 months (set by the administrator)")
            .arg(intervalMonths));
    Fill();
}

void TDuePage::Fill() {
    const std::vector<TCalibrationDue> due =
        InstrumentsDue(FInstruments, FIntervalMonths, FToday, seWithinDays->value());
    // Shrinking deletes the items of the rows cut off; the rows that stay get new items below, and
    // setItem deletes the ones they replace.
    twDue->setRowCount(static_cast<int>(due.size()));
    for (int row = 0; row < static_cast<int>(due.size()); ++row) {
        const TCalibrationDue& d = due[row];
        const QString texts[] = {d.Serial, d.DeviceName, dayText(d.Calibrated),
                                 DueStateText(d, FToday)};
        // Column 3 turns red up to and including today: with FToday 2024-05-10, a due date of
        // 2024-05-10 is red and 2024-05-11 is not.
        for (int column = 0; column < 4; ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            // Already due (or never calibrated) stands out from due soon.
            if (column == 3 && (!d.Due.isValid() || d.Due <= FToday))
                item->setForeground(QColor(170, 20, 20));
            twDue->setItem(row, column, item);
        }
    }
    twDue->resizeColumnsToContents();
}

} // namespace pyralo
