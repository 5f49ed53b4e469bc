// The explorer's registrations, one row each: start, end, duration, step
// interval, channels (by sensor model) and number of steps. A click on a column
// heading sorts by it (again: the other way); rows stay in download order until
// then. Several rows can be selected, with the mouse (Ctrl, Shift) and the keys.
#pragma once

#include "FileParser.h"

#include <QString>
#include <QStringList>
#include <QTableWidget>

#include <vector>

namespace pyralo {

// The cells of one row, and what sorts them.
struct TRegistrationRow {
    QStringList Texts;         // one per column
    std::vector<double> Order; // one per column: sorting compares these
    bool Partial = false;
    QString PartialWhy; // the tooltip of a partial row
};

// Column headings, left to right.
const QStringList& RegistrationColumns();
// CutOff: the download ended inside this registration. A registration whose
// records end inside a time step is partial as well.
TRegistrationRow DescribeRegistration(const TMeasurementSerie& Serie, bool CutOff);
// "45 s", "1 h 05 min", "7 d 00 h": the largest units that matter.
QString DurationText(double Seconds);

class TRegistrationsTable : public QTableWidget {
    Q_OBJECT
public:
    explicit TRegistrationsTable(QWidget* parent = nullptr);

    // One row per series, in their order; CutOff[i] marks series i (may be shorter).
    void SetRegistrations(const std::vector<TMeasurementSerie>& Series,
                          const std::vector<bool>& CutOff);
    // Marks the row of registration Index partial (the download ended in it).
    void MarkPartial(size_t Index, const TMeasurementSerie& Serie);
    // Registration shown in Row; -1 for no such row.
    int RegistrationAt(int Row) const;
    int RowOf(size_t Registration) const;
    // The selected registrations in their own order (by position in the data).
    std::vector<size_t> SelectedRegistrations() const;
    void SelectRegistrations(const std::vector<size_t>& Registrations);
    // Sorts by Column as a click on its heading does.
    void SortBy(int Column, Qt::SortOrder Order);
    // Some five rows high: the plot above it keeps most of the window.
    QSize sizeHint() const override;

private:
    void FillRow(int Row, size_t Registration, const TRegistrationRow& Cells);
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
};

} // namespace pyralo
