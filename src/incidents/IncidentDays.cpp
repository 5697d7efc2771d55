/*
 * Works out how long an incident has been open. It parses stored date values, counts calendar
 * days, and counts weekdays with weekend ends moved to weekdays. counts() combines these and uses
 * now as the end while the close date means "still open".
 */
#include "incidents/IncidentDays.h"

#include <QLocale>

namespace IncidentDays {

namespace {
// Sunday 1 .. Saturday 7.
int weekdayNumber(const QDate& d)
{
    // Qt numbers Monday 1 to Sunday 7. This gives Sunday 7%7+1 = 1, Monday 2 and Saturday 6%7+1 =
    // 7.
    return d.dayOfWeek() % 7 + 1;
}
const QDate kZeroDate(1899, 12, 30);
} // namespace

int calendarDays(const QDate& a, const QDate& b)
{
    return static_cast<int>(a.daysTo(b));
}

int workDays(const QDate& opened, const QDate& end)
{
    QDate to = end;
    if (weekdayNumber(to) == 1)
        to = to.addDays(-2);
    else if (weekdayNumber(to) == 7)
        to = to.addDays(-1);
    QDate from = opened;
    if (weekdayNumber(from) == 1)
        from = from.addDays(1);
    else if (weekdayNumber(from) == 7)
        from = from.addDays(2);

    const int days = calendarDays(from, to);
    const int weeks = days > 0 ? days / 7 : 0;
    int rest = days - 7 * weeks;
    // When the end's weekday comes before the start's, the rest crosses a weekend. For example,
    // opened Friday and ended Monday gives 3 days, 0 weeks and a rest of 3, minus 2, which is 1.
    if (weekdayNumber(to) < weekdayNumber(from))
        rest -= 2;
    if (rest < 0)
        rest = 0;
    return 5 * weeks + rest;
}

QDateTime toDateTime(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
        return value.toDateTime();
    case QMetaType::QDate:
        return QDateTime(value.toDate(), QTime(0, 0));
    default:
        break;
    }
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return {};
    // The formats are tried in order, and the first that parses wins.
    for (const char* format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm:ss.zzz",
                               "yyyy-MM-ddTHH:mm:ss.zzz", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(text, QLatin1String(format));
        if (dt.isValid())
            return dt;
    }
    return {};
}

bool isOpenCloseDate(const QVariant& closeDate)
{
    const QDateTime dt = toDateTime(closeDate);
    return !dt.isValid() || dt.date() == kZeroDate;
}

Counts counts(const QVariant& openDate, const QVariant& closeDate, const QDateTime& now)
{
    Counts c;
    // An open date that does not parse gives an invalid date, and both counts stay 0.
    const QDate opened = toDateTime(openDate).date();
    QDate end = now.date();
    if (!isOpenCloseDate(closeDate)) {
        end = toDateTime(closeDate).date();
        c.closeText = end.toString("MM/dd/yyyy");
    }
    if (opened.isValid()) {
        c.daysOpen = calendarDays(opened, end);
        c.workDays = workDays(opened, end);
    }
    return c;
}

} // namespace IncidentDays
