#pragma once

#include <QDate>
#include <QString>

// The period of a report as the two calendars of the report selection hold it, with their captions.
struct ReportCalendars
{
    QDate start;
    QDate end;
    QString startCaption;
    QString endCaption;
};

// Period codes (DateRange of the catalogue): the tens digit is the unit (0 day, 1 week, 2 month, 3 year,
// 4 fiscal year), the last digit the period (0 current, 1 previous, 2 next); 90 is all dates. Date usage:
// 1 start date, 2 end date, 3 both, 0 none.
namespace ReportPeriods {
// A report whose catalogue row gives no period code.
constexpr int NoPeriod = -1;
// The earliest start, which with an end of today or later means all dates.
inline QDate allDatesStart()
{
    return QDate(1900, 1, 1);
}

// "Date", "Week", "Month", "Year", "Fiscal Year", or empty for any other code.
QString unitWord(int code);
// Whether the code's dates depend on the fiscal start month.
bool usesFiscalYear(int code);
} // namespace ReportPeriods

// The captions for the date usage, then the preset dates of the code (start and end); a code without
// a preset leaves the dates as they are. fyStartMonth is read only for the fiscal-year codes.
void SetCalendarDates(int code, int usage, ReportCalendars& calendars, const QDate& today, int fyStartMonth);
// For a report that does not use both dates, a period worked out from the calendars' dates for a code
// without a preset; the codes with a preset are left to SetCalendarDates.
void ResetCalendarDates(int code, int usage, ReportCalendars& calendars, const QDate& today,
                        int fyStartMonth);
// A calendar's parts as a date; invalid when a part is 0 or the parts make no day.
QDate CalendarDate(int month, int day, int year);
