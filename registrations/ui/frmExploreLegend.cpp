// The data explorer's legend: a check box per series, and a menu (right-click,
// the menu key or Shift+F10) that shows or hides a whole sensor - minimum,
// average and maximum - or all series at once, as plotting tools offer.
#include "frmExplore.h"

#include <qcustomplot.h>

#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>

namespace pyralo {

void TExploreForm::SetSeriesShown(std::optional<TSensorType> Channel, bool Shown) {
    {
        // One redraw for the lot, not one per line.
        const QSignalBlocker blocker(Legend);
        for (size_t i = 0; i < SeriesCount; ++i) {
            if (FLegendItems[i]->isHidden() || (Channel && ExplorerSeries()[i].Channel != *Channel))
                continue;
            FLegendItems[i]->setCheckState(Shown ? Qt::Checked : Qt::Unchecked);
            FSeries[i]->setVisible(Shown);
        }
    }
    SeriesShownChanged();
}

void TExploreForm::ShowOnly(TSensorType Channel) {
    {
        const QSignalBlocker blocker(Legend);
        for (size_t i = 0; i < SeriesCount; ++i) {
            if (FLegendItems[i]->isHidden())
                continue;
            const bool shown = ExplorerSeries()[i].Channel == Channel;
            FLegendItems[i]->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
            FSeries[i]->setVisible(shown);
        }
    }
    SeriesShownChanged();
}

void TExploreForm::LegendItemChanged(QListWidgetItem* item) {
    const auto index = static_cast<size_t>(item->data(Qt::UserRole).toInt());
    FSeries[index]->setVisible(item->checkState() == Qt::Checked);
    SeriesShownChanged();
}

void TExploreForm::SeriesShownChanged() {
    ApplyValueAxes();
    // The read-out and the cursors' statistics list the series shown.
    if (FCursorStep)
        ShowCursorAt(CursorKey());
    if (FCursors.AnyPlaced())
        ShowCursors();
    Chart->replot(QCustomPlot::rpQueuedReplot);
}

QMenu* TExploreForm::LegendMenu(QListWidgetItem* Item) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("LegendMenu"));
    const auto add = [this, menu](const QString& text, auto action) {
        connect(menu->addAction(text), &QAction::triggered, this, action);
    };
    if (Item && !Item->isHidden()) {
        const TSeriesDef& def =
            ExplorerSeries()[static_cast<size_t>(Item->data(Qt::UserRole).toInt())];
        const TSensorType channel = def.Channel;
        const QString sensor = SensorName(def);
        bool allShown = true;
        int seriesOfSensor = 0;
        for (size_t i = 0; i < SeriesCount; ++i)
            if (!FLegendItems[i]->isHidden() && ExplorerSeries()[i].Channel == channel) {
                allShown = allShown && FLegendItems[i]->checkState() == Qt::Checked;
                ++seriesOfSensor;
            }
        // A sensor of one series (the pulse input) has its check box for that.
        if (seriesOfSensor > 1) {
            if (allShown)
                add(QStringLiteral("Hide %1 (minimum, average, maximum)").arg(sensor),
                    [this, channel] { SetSeriesShown(channel, false); });
            else
                add(QStringLiteral("Show %1 (minimum, average, maximum)").arg(sensor),
                    [this, channel] { SetSeriesShown(channel, true); });
        }
        add(QStringLiteral("Show only %1").arg(sensor), [this, channel] { ShowOnly(channel); });
        menu->addSeparator();
    }
    add(QStringLiteral("Show all series"), [this] { SetSeriesShown(std::nullopt, true); });
    add(QStringLiteral("Hide all series"), [this] { SetSeriesShown(std::nullopt, false); });
    return menu;
}

void TExploreForm::ShowLegendMenu(const QPoint& Position) {
    // From the keyboard the menu is for the current line, at that line.
    QListWidgetItem* item = Legend->itemAt(Position);
    QPoint at = Position;
    if (!item) {
        item = Legend->currentItem();
        if (item && !item->isHidden() && !Legend->viewport()->rect().contains(Position))
            at = Legend->visualItemRect(item).center();
    }
    QMenu* menu = LegendMenu(item);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(Legend->viewport()->mapToGlobal(at));
}

bool TExploreForm::LegendKeyPressed(QKeyEvent* event) {
    // Shift+F10 opens the menu as the menu key does.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        const QListWidgetItem* item = Legend->currentItem();
        ShowLegendMenu(item ? Legend->visualItemRect(item).center() : QPoint(0, 0));
        return true;
    }
    return false;
}

} // namespace pyralo
