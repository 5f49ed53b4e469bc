/*
 * Converts instrument times between date-times, text and whole seconds, and cuts the decoded
 * registrations down to what a selection asks for. The selection itself is checked first, so a bad
 * position or a reversed range throws before a piece is built. The time range is then turned into
 * row numbers by integer arithmetic on whole seconds, separately for each chosen registration. The
 * pieces point into the parser's series, so the parser must stay alive and unchanged while they
 * are used.
 */
#include "ExportSelection.h"

#include "RegistrationExport.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace pyralo {

namespace {

// 1899-12-30 to 1970-01-01 in days.
constexpr double UnixEpochDays = 25569.0;
constexpr TWallSeconds SecondsPerDay = 86400;

QString rangeText(const TExportSelection& s) {
    const QString from = s.From ? WallSecondsText(*s.From) : QStringLiteral("the start");
    const QString to = s.To ? WallSecondsText(*s.To) : QStringLiteral("the end");
    return QStringLiteral("%1 and %2").arg(from, to);
}

} // namespace

TWallSeconds WallSeconds(TDateTime Value) {
    // Rounded, not cut: most seconds have no exact value as a fraction of a day, and cutting could
    // land one second early. 25569.5 gives 0.5 * 86400 = 43200, noon of the first day.
    return static_cast<TWallSeconds>(std::llround((Value - UnixEpochDays) * 86400.0));
}

std::optional<TWallSeconds> ParseWallSeconds(const QString& Text) {
    const QString t = Text.trimmed();
    // Exactly "yyyy-MM-dd" + ' ' or 'T' + "HH:mm:ss": fixed positions, no locale.
    if (t.size() != 19 || (t[10] != QLatin1Char(' ') && t[10] != QLatin1Char('T')))
        return std::nullopt;
    const QDate date = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(t.mid(11), QStringLiteral("HH:mm:ss"));
    // Catches what has the right shape but does not exist, such as February 30.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // Counting in Julian days keeps time zones and daylight saving out of it: 1970-01-02 00:00:01
    // gives 1 * 86400 + 1 = 86401.
    return (date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * SecondsPerDay +
           time.msecsSinceStartOfDay() / 1000;
}

QString WallSecondsText(TWallSeconds Value) {
    // Days are rounded down below zero too, so that the seconds left over stay within 0 to 86399.
    // -1 gives day -1 and second 86399, which is 1969-12-31 23:59:59; plain division would give
    // day 0 and second -1.
    const TWallSeconds days =
        Value >= 0 ? Value / SecondsPerDay : -((-Value + SecondsPerDay - 1) / SecondsPerDay);
    const TWallSeconds seconds = Value - days * SecondsPerDay;
    const QDate date = QDate(1970, 1, 1).addDays(days);
    const QTime time = QTime(0, 0).addSecs(static_cast<int>(seconds));
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
           time.toString(QStringLiteral("HH:mm:ss"));
}

std::vector<TExportPiece> SelectExportPieces(const TParser& Parser,
                                             const TExportSelection& Selection) {
    const std::vector<TMeasurementSerie>& series = Parser.MeasurementSeries();
    std::vector<size_t> chosen;
    if (Selection.Registrations) {
        chosen = *Selection.Registrations;
        std::sort(chosen.begin(), chosen.end());
        // unique removes only neighbours that are equal, hence the sort before it. A registration
        // named twice is exported once.
        chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
        for (size_t r : chosen)
            if (r >= series.size())
                throw EExportError(
                    QStringLiteral("There is no registration %1: the download holds %2 (1 to %2).")
                        .arg(r + 1)
                        .arg(series.size()));
        // A list that is given but empty is an error, unlike no list, which means all
        // registrations.
        if (chosen.empty())
            throw EExportError(
                QStringLiteral("No registration is selected: nothing was exported."));
    } else {
        chosen.resize(series.size());
        for (size_t r = 0; r < series.size(); ++r)
            chosen[r] = r;
    }
    // Equal ends are allowed and pick the rows of that one second.
    if (Selection.From && Selection.To && *Selection.To < *Selection.From)
        throw EExportError(
            QStringLiteral("The range ends (%1) before it starts (%2): nothing was exported.")
                .arg(WallSecondsText(*Selection.To), WallSecondsText(*Selection.From)));

    std::vector<TExportPiece> pieces;
    const bool ranged = Selection.From || Selection.To;
    for (size_t r : chosen) {
        const TMeasurementSerie& serie = series[r];
        TExportPiece piece{&serie, r, 0, serie.StepCount()};
        if (ranged) {
            // Row n carries Start + (n + 1) * Interval, in whole seconds.
            const TWallSeconds start = WallSeconds(serie.StartDateTime());
            const TWallSeconds interval = serie.Header().Interval;
            const auto steps = static_cast<TWallSeconds>(serie.StepCount());
            TWallSeconds first = 0, end = steps; // rows [first, end)
            // Kept apart because the other branch divides by the interval.
            if (interval <= 0) {
                // Every row at the start: all in or all out.
                const bool inside = (!Selection.From || start >= *Selection.From) &&
                                    (!Selection.To || start <= *Selection.To);
                end = inside ? steps : 0;
            } else {
                if (Selection.From) {
                    // Smallest n with start + (n + 1) * interval >= From.
                    const TWallSeconds need = *Selection.From - start - interval;
                    // Division rounded up. With start 1000, interval 60 and From 1150, need is 90
                    // and n is 149 / 60 = 2: row 2 ends at 1180, row 1 at 1120 is too early.
                    const TWallSeconds n = need <= 0 ? 0 : (need + interval - 1) / interval;
                    // A From after the last row gives first = steps, which leaves the range empty
                    // below.
                    first = std::min(n, steps);
                }
                if (Selection.To) {
                    // Rows with start + (n + 1) * interval <= To.
                    const TWallSeconds room = *Selection.To - start;
                    // Here n is a count and so the end of the range. With the same start and
                    // interval and To 1250, room is 250 and n is 4: rows 0 to 3, the last at 1240.
                    // The test for a small room also covers a To before the start.
                    const TWallSeconds n = room < interval ? 0 : room / interval;
                    end = std::min(n, steps);
                }
            }
            // Within a range, a registration without steps is dropped here; without one, it stays
            // as an empty piece.
            if (end <= first)
                continue;
            piece.FirstStep = static_cast<size_t>(first);
            // From 1150 to 1250 in the example leaves first 2 and end 4, so 2 steps.
            piece.StepCount = static_cast<size_t>(end - first);
        }
        pieces.push_back(piece);
    }
    if (ranged && pieces.empty())
        throw EExportError(QStringLiteral("No row lies between %1: nothing was exported.")
                               .arg(rangeText(Selection)));
    return pieces;
}

} // namespace pyralo
