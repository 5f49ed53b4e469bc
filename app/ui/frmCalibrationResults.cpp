#include "frmCalibrationResults.h"

#include "dmGlobalData.h"
#include "fraResults.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace pyralo {

namespace {
constexpr int ClientWidth = 735;
constexpr int ClientHeight = 518;

QLabel* Heading(const char* text, QWidget* parent, bool title) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    QFont font = label->font();
    font.setBold(true);
    if (title)
        font.setPointSizeF(font.pointSizeF() * 1.2);
    label->setFont(font);
    label->setAlignment(title ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignBottom);
    return label;
}
} // namespace

TCalibrationResultsForm::TCalibrationResultsForm(const TGlobalData& settings, QWidget* parent)
    : QDialog(parent), FSettings(settings) {
    setObjectName(QString::fromLatin1(CalibrationResultsSection));
    setWindowTitle(QStringLiteral("Calibration results"));
    // Shown beside the main window while the operator works on it.
    setModal(false);

    frZeroBefore = new TResultsFrame(this);
    frZeroBefore->setObjectName(QStringLiteral("frZeroBefore"));
    frFullScaleBefore = new TResultsFrame(this);
    frFullScaleBefore->setObjectName(QStringLiteral("frFullScaleBefore"));
    frZeroAfter = new TResultsFrame(this);
    frZeroAfter->setObjectName(QStringLiteral("frZeroAfter"));
    frFullScaleAfter = new TResultsFrame(this);
    frFullScaleAfter->setObjectName(QStringLiteral("frFullScaleAfter"));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    auto* asReceived = Heading("AS RECEIVED", this, true);
    asReceived->setObjectName(QStringLiteral("lblAsReceived"));
    grid->addWidget(asReceived, 0, 0, 1, 2);
    grid->addWidget(Heading("OFFSET", this, false), 1, 0);
    grid->addWidget(Heading("FULL SCALE", this, false), 1, 1);
    grid->addWidget(frZeroBefore, 2, 0);
    grid->addWidget(frFullScaleBefore, 2, 1);
    auto* bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    grid->addWidget(bevel, 3, 0, 1, 2);
    auto* afterAdjustment = Heading("AFTER ADJUSTMENT", this, true);
    afterAdjustment->setObjectName(QStringLiteral("lblAfterAdjustment"));
    grid->addWidget(afterAdjustment, 4, 0, 1, 2);
    grid->addWidget(Heading("OFFSET", this, false), 5, 0);
    grid->addWidget(Heading("FULL SCALE", this, false), 5, 1);
    grid->addWidget(frZeroAfter, 6, 0);
    grid->addWidget(frFullScaleAfter, 6, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addLayout(grid);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);

    QRect geometry(pos(), QSize(ClientWidth, ClientHeight));
    FSettings.RecallFormSizePosition(objectName(), geometry);
    move(geometry.topLeft());
    // Never smaller than the four grids need (a stored size may be older than
    // the fonts).
    resize(geometry.size().expandedTo(minimumSizeHint()));
}

TCalibrationResultsForm::~TCalibrationResultsForm() {
    // A settings file that cannot be written must not stop the program from closing.
    try {
        FSettings.SaveFormSizePosition(objectName(), QRect(pos(), size()));
    } catch (...) {
    }
}

void TCalibrationResultsForm::ClearGrids() {
    for (TResultsFrame* frame : {frZeroBefore, frFullScaleBefore, frZeroAfter, frFullScaleAfter})
        frame->ClearGrid();
}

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
