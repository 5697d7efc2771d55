#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

// Days open and weekdays open of an incident.
namespace IncidentDays {

// Date boundaries between two dates: the same day is 0, the next day 1; negative when b lies before a.
int calendarDays(const QDate& a, const QDate& b);
// Weekdays from the open date to the end date: weekend ends move to the Friday before, weekend starts
// to the Monday after; an end before the start gives 0.
int workDays(const QDate& opened, const QDate& end);

// A date value as the database hands it back (date, date-time or their text); invalid for Null or text
// that is no date.
QDateTime toDateTime(const QVariant& value);
// True when a stored close date means "still open": Null, empty or the zero date.
bool isOpenCloseDate(const QVariant& closeDate);

// What the header shows of an incident's dates.
struct Counts
{
    QString closeText; // "MM/DD/YYYY", empty while open
    int daysOpen = 0;
    int workDays = 0;
};
Counts counts(const QVariant& openDate, const QVariant& closeDate, const QDateTime& now);

} // namespace IncidentDays
