// The data explorer's cursors A and B: each a labelled line at the start of its
// time step, the active one drawn heavier, a light band over the steps counted
// between them, and the panel beside the registrations with what lies between.
// Where they stand and what they say is TExploreCursors' (ExploreCursors.h):
// values come from the registrations, never from the chart's points.
#include "frmExplore.h"

#include "CursorPanel.h"

#include <qcustomplot.h>

#include <QSplitter>

#include <algorithm>

namespace pyralo {

namespace {

const QString CursorLayer = QStringLiteral("cursor");
// Black and white: every hue is a series' already.
const QColor CursorColour(20, 20, 20);

size_t slot(TCursorId id) {
    return id == TCursorId::A ? 0 : 1;
}

} // namespace

void TExploreForm::BuildCursorItems() {
    // The band under the lines; both on the cursor layer, which is redrawn alone.
    CursorBand = new QCPItemRect(Chart);
    CursorBand->setLayer(CursorLayer);
    for (QCPItemPosition* corner : {CursorBand->topLeft, CursorBand->bottomRight}) {
        corner->setTypeX(QCPItemPosition::ptPlotCoords);
        corner->setTypeY(QCPItemPosition::ptAxisRectRatio);
    }
    CursorBand->topLeft->setCoords(0, 0);
    CursorBand->bottomRight->setCoords(0, 1);
    CursorBand->setPen(Qt::NoPen);
    CursorBand->setBrush(QColor(0, 0, 0, 22));
    CursorBand->setSelectable(false);
    CursorBand->setVisible(false);
    for (TCursorId id : {TCursorId::A, TCursorId::B}) {
        auto* line = new QCPItemStraightLine(Chart);
        line->setLayer(CursorLayer);
        line->setSelectable(false);
        for (QCPItemPosition* end : {line->point1, line->point2}) {
            end->setTypeX(QCPItemPosition::ptPlotCoords);
            end->setTypeY(QCPItemPosition::ptAxisRectRatio);
        }
        line->setVisible(false);
        auto* label = new QCPItemText(Chart);
        label->setLayer(CursorLayer);
        label->setSelectable(false);
        label->position->setTypeX(QCPItemPosition::ptPlotCoords);
        label->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
        label->setPositionAlignment(Qt::AlignTop | Qt::AlignHCenter);
        label->setText(CursorName(id));
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        label->setPadding(QMargins(5, 1, 5, 1));
        label->setPen(QPen(CursorColour));
        label->setVisible(false);
        CursorLines[slot(id)] = line;
        CursorLabels[slot(id)] = label;
    }
}

std::optional<TCursorSpot> TExploreForm::SpotAt(std::optional<double> Key) const {
    if (!Key) {
        // The read-out's step (the mouse or Shift+arrow keys put it there), else
        // the step nearest the middle of the view.
        if (FCursorStep)
            return TCursorSpot{FCursorPart, *FCursorStep};
        Key = Chart->xAxis->range().center();
    }
    if (const std::optional<size_t> part = FTimeline.PartAt(*Key))
        if (const auto step =
                CursorStep(SerieOf(FTimeline.Parts()[*part]), PlotKeyToDateTime(*Key)))
            return TCursorSpot{*part, *step};
    // In a gap: the nearest step.
    if (const auto nearest = FTimeline.NearestStep(*Key))
        return TCursorSpot{nearest->first, nearest->second};
    return std::nullopt;
}

void TExploreForm::PlaceCursor(TCursorId Id, std::optional<double> Key) {
    const std::optional<TCursorSpot> spot = SpotAt(Key);
    if (!spot)
        return;
    FCursors.Place(Id, *spot);
    ShowCursors();
}

void TExploreForm::SwitchActiveCursor() {
    FCursors.SwitchActive();
    ShowCursors();
}

void TExploreForm::RemoveCursors() {
    FCursors.Clear();
    ShowCursors();
}

void TExploreForm::MoveActiveCursor(long Steps) {
    if (!FCursors.MoveActive(FTimeline, Steps))
        return;
    const TCursorSpot& spot = *FCursors.Spot(FCursors.Active());
    const TStepGrid& grid = FTimeline.Parts()[spot.Part].Grid;
    FollowIntoView(grid.StepStart(spot.Step), grid.StepStart(spot.Step + 1));
    ShowCursors();
}

long TExploreForm::StepsInTenthOfView() const {
    // A tenth of the view in the shortest step plotted, at least one step.
    const double steps = Chart->xAxis->range().size() / 10 / FTimeline.ShortestInterval();
    return std::max(1L, static_cast<long>(steps));
}

void TExploreForm::ShowCursors() {
    for (TCursorId id : {TCursorId::A, TCursorId::B}) {
        const std::optional<TCursorSpot>& spot = FCursors.Spot(id);
        QCPItemStraightLine* line = CursorLines[slot(id)];
        QCPItemText* label = CursorLabels[slot(id)];
        line->setVisible(spot.has_value());
        label->setVisible(spot.has_value());
        if (!spot)
            continue;
        const double at = FTimeline.Parts()[spot->Part].Grid.StepStart(spot->Step);
        line->point1->setCoords(at, 0);
        line->point2->setCoords(at, 1);
        label->position->setCoords(at, 0);
        // The one the keys move: a heavier line and a filled label.
        const bool active = FCursors.Active() == id;
        line->setPen(QPen(CursorColour, active ? 2 : 1));
        label->setBrush(active ? QBrush(CursorColour) : QBrush(Qt::white));
        label->setColor(active ? Qt::white : CursorColour);
    }
    CursorBand->setVisible(FCursors.BothPlaced());
    if (FCursors.BothPlaced()) {
        // From the start of the earlier step to the end of the later one: the
        // steps the statistics count.
        const auto span = [this](const TCursorSpot& s) {
            const TStepGrid& grid = FTimeline.Parts()[s.Part].Grid;
            return std::make_pair(grid.StepStart(s.Step), grid.StepStart(s.Step + 1));
        };
        const auto a = span(*FCursors.Spot(TCursorId::A)), b = span(*FCursors.Spot(TCursorId::B));
        CursorBand->topLeft->setCoords(std::min(a.first, b.first), 0);
        CursorBand->bottomRight->setCoords(std::max(a.second, b.second), 1);
    }
    std::array<bool, SeriesCount> shown{};
    for (size_t i = 0; i < SeriesCount; ++i)
        shown[i] = FSeries[i]->visible();
    const bool tableWasHidden =
        CursorPanel->isHidden() || CursorPanel->tblCursorStatistics->isHidden();
    CursorPanel->SetReadout(CursorReadout(FTimeline, FParser.MeasurementSeries(), FCursors, shown),
                            [this](size_t series) { return FSeries[series]->pen().color(); });
    if (tableWasHidden && !CursorPanel->isHidden() && !CursorPanel->tblCursorStatistics->isHidden())
        ShareTableRow();
    Chart->layer(CursorLayer)->replot();
}

void TExploreForm::ShareTableRow() {
    // The panel takes what its figures need, the registrations the rest (their
    // Channels column the spare room); neither less than half while both are short
    // of room. The user can move the line between them afterwards.
    const int total = TableSplitter->width() - TableSplitter->handleWidth();
    if (total <= 0)
        return;
    const int table = std::max(total - CursorPanel->WholeTextWidth(), total / 2);
    TableSplitter->setSizes({table, total - table});
}

} // namespace pyralo
