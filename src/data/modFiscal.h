#pragma once

#include <QDate>
#include <QString>

// Lookups in the main database over the shared connection: the start of the fiscal year and the next
// free number of a key column.

// "MM/01/YYYY": the first day of the fiscal year that holds the date, by INIFile.FYStartMonth of the main
// database; 1 January when the column is missing, empty or holds no month. Unexpected failures end the
// program through ReportUnexpectedError("GetFYStartDate").
QString GetFYStartDate(const QDate& date);
// The month the fiscal year starts in, by INIFile.FYStartMonth of the main database: 1 when the column is
// missing or empty; a value that is no month counts as 1 and the log says so. Unexpected failures end
// the program through ReportUnexpectedError("GetFYStartDate").
int FYStartMonth();
// The first day of the fiscal year that holds the date when the year starts in that month (January when
// the month is not 1 to 12).
QDate FiscalYearStart(const QDate& date, int startMonth);

// The largest value of the key column plus one, read over gcnDatabase; emptyValue for an empty table.
// Reserves nothing: the caller inserts the row at save time. Failures end the program through
// ReportUnexpectedError("GenerateID2").
int GenerateID2(const QString& table, const QString& keyColumn, int emptyValue);
