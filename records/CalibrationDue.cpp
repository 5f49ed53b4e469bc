/*
 * Works out when calibrations run out and words the result for the user. DueDate is the one place
 * the interval is added, and both the due list and the connection text build on it. An invalid
 * date stands for never calibrated throughout. Only CalibratedOnConnect reads the records.
 */
#include "CalibrationDue.h"

#include <algorithm>

namespace pyralo {

QDate DueDate(const QDate& calibrated, int intervalMonths) {
    // addMonths falls back to the last day of a shorter month: 2023-08-31 plus 6 months gives
    // 2024-02-29.
    return calibrated.isValid() ? calibrated.addMonths(intervalMonths) : QDate();
}

std::vector<TCalibrationDue> InstrumentsDue(const std::vector<TInstrumentCalibration>& instruments,
                                            int intervalMonths, const QDate& today,
                                            int withinDays) {
    std::vector<TCalibrationDue> due;
    const QDate limit = today.addDays(withinDays);
    for (const auto& i : instruments) {
        const QDate d = DueDate(i.Calibrated, intervalMonths);
        if (!d.isValid() || d <= limit)
            due.push_back({i.Serial, i.DeviceName, i.Calibrated, d});
    }
    std::stable_sort(due.begin(), due.end(),
                     [](const TCalibrationDue& a, const TCalibrationDue& b) {
                         // Invalid dates are put first explicitly, so the order does not rest on
                         // how QDate compares them.
                         if (a.Due.isValid() != b.Due.isValid())
                             return !a.Due.isValid();
                         return a.Due < b.Due;
                     });
    return due;
}

QString CalibrationDueText(const QDate& calibrated, int intervalMonths, const QDate& today) {
    const QDate due = DueDate(calibrated, intervalMonths);
    // The due day itself counts as due. A never-calibrated instrument gets no text here, while
    // DueStateText names it.
    if (!due.isValid() || due > today)
        return QString();
    return QStringLiteral("Calibration due since ") + due.toString(QStringLiteral("yyyy-MM-dd"));
}

QString DueStateText(const TCalibrationDue& due, const QDate& today) {
    const QString day = due.Due.toString(QStringLiteral("yyyy-MM-dd"));
    if (!due.Due.isValid())
        return QStringLiteral("never calibrated");
    return (due.Due <= today ? QStringLiteral("due since ") : QStringLiteral("due on ")) + day;
}

QDate CalibratedOnConnect(const QString& recordsPath, const QString& serial,
                          const QDate& reported) {
    QDate recorded;
    try {
        recorded = TLocalRecords(recordsPath).LastCalibration(serial).Calibrated;
    } catch (const ERecordsError&) {
        // The recorder has told the user already; the reported date still holds.
    }
    // Without a recorded date the reported one is returned even if invalid, so callers can get an
    // invalid date.
    if (!recorded.isValid() || (reported.isValid() && reported > recorded))
        return reported;
    return recorded;
}

} // namespace pyralo
