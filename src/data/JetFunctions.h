#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

struct sqlite3;

// The Jet functions the program's queries use, registered as SQL functions on an SQLite connection
// (through the QSQLITE driver's sqlite3 handle): Format, Str, Left/Right (as jet_left/jet_right, since
// LEFT and RIGHT are join words to SQLite), Mid, Len, UCase, LCase, CStr, CLng, CInt, Val, Nz, IIf, Year,
// Month, Day, Now, Date. It also registers the collation of the case-insensitive columns, which orders
// text as MariaDB's utf8mb4_general_ci columns do (case and accents folded, TextWeights), so that both
// engines sort and match names alike, and, under NOCASE, the order the file's older indexes were built in
// (FileLayout).
class JetFunctions
{
public:
    // The engine handle of an open QSQLITE connection; null for any other.
    static sqlite3* sqliteHandle(const QSqlDatabase& db);
    // False when a function or collation could not be registered or the file's layout cannot be read.
    static bool registerOn(const QSqlDatabase& db);

    // The collation the schema names on its case-insensitive columns: a name of its own, since the sqlite3
    // tool, other programs and older copies open the same file with their NOCASE.
    static constexpr const char* TextCollation = "MARVOLAN_GENERAL_CI";
    // The registered order of two texts: negative, 0 or positive.
    static int compareText(const QString& a, const QString& b);

    // Jet's Format for the patterns the program uses: dates ("mm/dd/yy", "hh:nn:ss", "MM/DD/YYYY", ...)
    // and numbers ("#,##0", "0.00", ...). Dates are given as QDateTime, numbers as double.
    static QString formatDate(const QDateTime& value, const QString& pattern);
    static QString formatNumber(double value, const QString& pattern);
    // Str: a number with a leading blank where a sign would stand.
    static QString str(double value);
    // Val: the number at the start of a text (0 when none).
    static double val(const QString& text);
};
