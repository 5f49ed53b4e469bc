/*
 * Lays out four result grids, an offset and a full-scale one for each of two cycles, and passes
 * each recorded point to the right one. The constructor creates the widgets once; Arrange only
 * moves them between cells of FGrid, in one column or two, so the readings survive a change of
 * layout. Each resize works out whether two grids fit side by side and calls Arrange with the
 * answer.
 */
#include "frmCalibrationResults.h"

#include "fraResults.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace pyralo {

namespace {

QLabel* Heading(const char* text, QWidget* parent, bool title) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    QFont font = label->font();
    font.setBold(true);
    if (title)
        font.setPointSizeF(font.pointSizeF() * 1.2);
    label->setFont(font);
    // A title is centred over the columns it spans; other headings sit at the bottom left of their
    // cell, next to the grid below.
    label->setAlignment(title ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignBottom);
    return label;
}
} // namespace

TCalibrationResultsForm::TCalibrationResultsForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CalibrationResultsForm"));
    setWindowTitle(QStringLiteral("Calibration results"));

    frZeroBefore = new TResultsFrame(this);
    frZeroBefore->setObjectName(QStringLiteral("frZeroBefore"));
    frFullScaleBefore = new TResultsFrame(this);
    frFullScaleBefore->setObjectName(QStringLiteral("frFullScaleBefore"));
    frZeroAfter = new TResultsFrame(this);
    frZeroAfter->setObjectName(QStringLiteral("frZeroAfter"));
    frFullScaleAfter = new TResultsFrame(this);
    frFullScaleAfter->setObjectName(QStringLiteral("frFullScaleAfter"));

    FTitles[0] = Heading("AS RECEIVED", this, true);
    FTitles[0]->setObjectName(QStringLiteral("lblAsReceived"));
    FTitles[1] = Heading("AFTER ADJUSTMENT", this, true);
    FTitles[1]->setObjectName(QStringLiteral("lblAfterAdjustment"));
    for (int cycle = 0; cycle < 2; ++cycle) {
        FOffsetHeadings[cycle] = Heading("OFFSET", this, false);
        FFullScaleHeadings[cycle] = Heading("FULL SCALE", this, false);
    }
    auto* bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    FBevel = bevel;

    FGrid = new QGridLayout;
    FGrid->setHorizontalSpacing(24);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addLayout(FGrid);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
    // Starts with the narrow arrangement; a resize event switches to two columns once there is
    // room.
    Arrange(false);
}

void TCalibrationResultsForm::Arrange(bool sideBySide) {
    // FSideBySide starts empty, and an empty optional equals neither true nor false, so the
    // constructor's call does the layout even with false. Later calls that change nothing stop
    // here, which spares a rebuild on each resize event.
    if (FSideBySide == sideBySide)
        return;
    FSideBySide = sideBySide;
    TResultsFrame* const frames[2][2] = {{frZeroBefore, frFullScaleBefore},
                                         {frZeroAfter, frFullScaleAfter}};
    // removeWidget only takes a widget out of the layout; it stays a child of the form and keeps
    // its contents until it is added again below.
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        FGrid->removeWidget(w);
    // Counts grid rows as they are used. Stacked, the first cycle takes rows 0 to 4, the bevel row
    // 5 and the second cycle rows 6 to 10; side by side it is 0 to 2, 3 and 4 to 6.
    int line = 0;
    for (int cycle = 0; cycle < 2; ++cycle) {
        if (cycle == 1)
            FGrid->addWidget(FBevel, line++, 0, 1, sideBySide ? 2 : 1);
        FGrid->addWidget(FTitles[cycle], line++, 0, 1, sideBySide ? 2 : 1);
        TResultsFrame* offset = frames[cycle][0];
        TResultsFrame* fullScale = frames[cycle][1];
        if (sideBySide) {
            FGrid->addWidget(FOffsetHeadings[cycle], line, 0);
            FGrid->addWidget(FFullScaleHeadings[cycle], line++, 1);
            FGrid->addWidget(offset, line, 0);
            FGrid->addWidget(fullScale, line++, 1);
        } else {
            FGrid->addWidget(FOffsetHeadings[cycle], line++, 0);
            FGrid->addWidget(offset, line++, 0);
            FGrid->addWidget(FFullScaleHeadings[cycle], line++, 0);
            FGrid->addWidget(fullScale, line++, 0);
        }
    }
}

void TCalibrationResultsForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QMargins margins = layout()->contentsMargins();
    // The tables have fixed sizes, so this width does not depend on the current arrangement and
    // the layout cannot flip back and forth. Two grids of 400 with margins of 9 on each side need
    // 400 + 400 + 24 + 18 = 842 pixels. The after grids are built alike, so measuring one pair is
    // enough.
    const int sideBySide = frZeroBefore->sizeHint().width() +
                           frFullScaleBefore->sizeHint().width() + FGrid->horizontalSpacing() +
                           margins.left() + margins.right();
    Arrange(width() >= sideBySide);
}

void TCalibrationResultsForm::ClearGrids() {
    for (TResultsFrame* frame : {frZeroBefore, frFullScaleBefore, frZeroAfter, frFullScaleAfter})
        frame->ClearGrid();
}

// A cycle other than ccBefore selects the after grids.
TResultsFrame* TCalibrationResultsForm::Frame(TCalibrationCycle cycle, bool fullScale) const {
    if (cycle == ccBefore)
        return fullScale ? frFullScaleBefore : frZeroBefore;
    return fullScale ? frFullScaleAfter : frZeroAfter;
}

void TCalibrationResultsForm::ShowPoint(TCalibrationCycle cycle, bool fullScale, TPGA gain,
                                        const TCalibrationPoint& point) {
    Frame(cycle, fullScale)->ShowPoint(gain, point, fullScale);
}

} // namespace pyralo
