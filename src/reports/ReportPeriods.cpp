/*
 * Works out the start and end dates, and the captions, of a report's period from a period code and
 * a date usage. SetCalendarDates sets the captions and, for codes with a preset, both dates from
 * today. ResetCalendarDates then widens calendars the user set to the whole unit of a code without
 * a preset. Every helper here is a pure date step on QDate.
 */
#include "reports/ReportPeriods.h"

#include "data/modFiscal.h"

namespace {

QDate firstOfMonth(const QDate& d)
{
    return QDate(d.year(), d.month(), 1);
}

QDate lastOfMonth(const QDate& first)
{
    // Takes the first of a month: February 1, 2024 goes to March 1, then back one day to February
    // 29.
    return first.addMonths(1).addDays(-1);
}

QDate mondayOf(const QDate& d)
{
    // dayOfWeek runs from 1 for Monday to 7 for Sunday, so a Sunday steps back 6 days and a Monday
    // stays put.
    return d.addDays(1 - d.dayOfWeek());
}

void setPeriod(ReportCalendars& c, const QDate& start, const QDate& end)
{
    c.start = start;
    c.end = end;
}

} // namespace

// The tens digit picks the word, so 0 to 9 give "Date" and 21 gives words[2], "Month"; the range
// check keeps the index inside the five words.
QString ReportPeriods::unitWord(int code)
{
    if (code < 0 || code > 49)
        return {};
    static const char* const words[] = {"Date", "Week", "Month", "Year", "Fiscal Year"};
    return QString::fromLatin1(words[code / 10]);
}

bool ReportPeriods::usesFiscalYear(int code)
{
    return code >= 40 && code <= 49;
}

void SetCalendarDates(int code, int usage, ReportCalendars& c, const QDate& today, int fyStartMonth)
{
    const QString unit = ReportPeriods::unitWord(code);
    // Usage 0 or any other value leaves both captions as they were.
    switch (usage) {
    case 1:
        c.startCaption = c.endCaption = "Report for " + unit + " of:";
        break;
    case 2:
        c.startCaption = c.endCaption = "Report for " + unit + " ending:";
        break;
    case 3:
        c.startCaption = "Begin Report on:";
        c.endCaption = "Report on Records Through:";
        break;
    default:
        break;
    }

    // The year runs from the start FiscalYearStart gives for that day to the day before the same
    // date a year on.
    auto fiscalYear = [&](const QDate& day) {
        const QDate start = FiscalYearStart(day, fyStartMonth);
        setPeriod(c, start, start.addYears(1).addDays(-1));
    };
    switch (code) {
    case 0:
        setPeriod(c, today, today);
        break;
    case 1:
        setPeriod(c, today.addDays(-1), today.addDays(-1));
        break;
    case 2:
        setPeriod(c, today.addDays(1), today.addDays(1));
        break;
    case 10:
        setPeriod(c, mondayOf(today), mondayOf(today).addDays(6));
        break;
    case 11:
    case 12: {
        // The week before or after this one, from its Monday, ending a week after that Monday.
        const QDate start = mondayOf(today.addDays(code == 11 ? -7 : 7));
        setPeriod(c, start, start.addDays(7));
        break;
    }
    case 20:
    case 21:
    case 22: {
        const QDate first = firstOfMonth(today.addMonths(code == 20 ? 0 : code == 21 ? -1 : 1));
        setPeriod(c, first, lastOfMonth(first));
        break;
    }
    case 30:
    case 31:
    case 32: {
        // The year is taken from today moved by a year, so code 31 in 2024 gives January 1 to
        // December 31, 2023.
        const int year = today.addYears(code == 30 ? 0 : code == 31 ? -1 : 1).year();
        setPeriod(c, QDate(year, 1, 1), QDate(year, 12, 31));
        break;
    }
    case 40:
        fiscalYear(today);
        break;
    case 41:
        fiscalYear(today.addYears(-1));
        break;
    case 42:
        fiscalYear(today.addYears(1));
        break;
    case 90:
        setPeriod(c, ReportPeriods::allDatesStart(), today);
        break;
    default:
        break;
    }
}

void ResetCalendarDates(int code, int usage, ReportCalendars& c, const QDate& today, int fyStartMonth)
{
    // Returns for usage 3 and for the preset codes, whose last digit is 0, 1 or 2; only codes 3 to
    // 9 in each unit get here.
    if (usage == 3 || code < 0 || code > 49 || code % 10 <= 2)
        return;
    switch (code / 10) {
    case 0:
        c.start = c.end;
        break;
    case 1:
        c.start = c.end.addDays(-6);
        break;
    case 2:
        c.start = firstOfMonth(c.start);
        c.end = lastOfMonth(c.start);
        break;
    case 3:
        c.start = QDate(c.end.year(), 1, 1);
        c.end = QDate(c.start.year(), 12, 31);
        break;
    case 4:
        c.start = FiscalYearStart(today, fyStartMonth);
        c.end = c.start.addYears(1).addDays(-1);
        break;
    default:
        break;
    }
}

QDate CalendarDate(int month, int day, int year)
{
    // A 0 part yields an invalid date rather than a QDate built from it.
    if (month == 0 || day == 0 || year == 0)
        return {};
    return QDate(year, month, day);
}
