// What the explorer's cursors A and B show beside the registrations table: both
// times, the time between them and, per series shown, the minimum, mean and
// maximum over the steps from A's to B's. It shows a TCursorReadout
// (ExploreCursors.h) and decides nothing itself; hidden while no cursor is placed.
#pragma once

#include "ExploreCursors.h"

#include <QColor>
#include <QWidget>

#include <functional>

class QLabel;
class QTableWidget;

namespace pyralo {

class TCursorPanel : public QWidget {
    Q_OBJECT
public:
    explicit TCursorPanel(QWidget* parent = nullptr);

    // Colour: the colour a series is drawn in, for its swatch.
    void SetReadout(const TCursorReadout& Readout,
                    const std::function<QColor(size_t Series)>& Colour);

    // The width that shows every column of the figures whole.
    int WholeTextWidth() const;

    QLabel* lblCursorTimes = nullptr;
    // Series, Minimum, Mean, Maximum, Steps.
    QTableWidget* tblCursorStatistics = nullptr;
};

} // namespace pyralo
