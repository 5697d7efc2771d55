#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

// The Jet functions the program's queries use, registered as SQL functions on an SQLite connection
// (through the QSQLITE driver's sqlite3 handle): Format, Str, Left/Right (as jet_left/jet_right, since
// LEFT and RIGHT are join words to SQLite), Mid, Len, UCase, LCase, CStr, CLng, CInt, Val, Nz, IIf, Year,
// Month, Day, Now, Date.
class JetFunctions
{
public:
    static bool registerOn(const QSqlDatabase& db);

    // Jet's Format for the patterns the program uses: dates ("mm/dd/yy", "hh:nn:ss", "MM/DD/YYYY", ...)
    // and numbers ("#,##0", "0.00", ...). Dates are given as QDateTime, numbers as double.
    static QString formatDate(const QDateTime& value, const QString& pattern);
    static QString formatNumber(double value, const QString& pattern);
    // Str: a number with a leading blank where a sign would stand.
    static QString str(double value);
    // Val: the number at the start of a text (0 when none).
    static double val(const QString& text);
};
