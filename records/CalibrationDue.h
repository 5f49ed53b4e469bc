// When an instrument is due for calibration: its last calibration plus the
// administrator's interval.
#pragma once

#include "LocalRecords.h"

#include <QDate>

#include <vector>

namespace pyralo {

struct TCalibrationDue {
    QString Serial;
    QString DeviceName;
    QDate Calibrated; // invalid: never calibrated as far as the records know
    QDate Due;        // invalid when Calibrated is: due at once
};

// The day a calibration on `calibrated` runs out.
QDate DueDate(const QDate& calibrated, int intervalMonths);

// Every instrument whose calibration runs out on or before today + withinDays,
// soonest first (never-calibrated ones first of all).
std::vector<TCalibrationDue> InstrumentsDue(const std::vector<TInstrumentCalibration>& instruments,
                                            int intervalMonths, const QDate& today, int withinDays);

// "Calibration due since yyyy-MM-dd", or empty when not yet due.
QString CalibrationDueText(const QDate& calibrated, int intervalMonths, const QDate& today);

// Where an instrument of the due list stands: "never calibrated",
// "due since yyyy-MM-dd" or "due on yyyy-MM-dd".
QString DueStateText(const TCalibrationDue& due, const QDate& today);

// The day an instrument that connects reporting `reported` counts as calibrated:
// the later of that date and what the records at recordsPath hold for its
// serial. Records that cannot be read leave the reported date: a connection
// never fails or waits on them.
QDate CalibratedOnConnect(const QString& recordsPath, const QString& serial, const QDate& reported);

} // namespace pyralo
