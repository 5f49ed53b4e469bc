// A flow that ran from a start until now may have crossed midnight: the date it
// put into its files' names or its records is one of the days in between, not
// necessarily today's (a suite run in New York crosses it at 05:00 UTC).
#pragma once

#include <QDate>
#include <QStringList>

namespace pyralo::test {

// Every day from Started to today, in Form (a format text or a Qt::DateFormat).
template <typename TForm>
QStringList DaysSince(const QDate& Started, const TForm& Form) {
    QStringList days;
    for (QDate d = Started; d.isValid() && d <= QDate::currentDate(); d = d.addDays(1))
        days << d.toString(Form);
    return days;
}

} // namespace pyralo::test
