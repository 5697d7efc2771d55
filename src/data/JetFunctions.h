#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

struct sqlite3;

// The Jet functions the program's queries use, registered as SQL functions on an SQLite connection
// (through the QSQLITE driver's sqlite3 handle): Format, Str, Left/Right (as jet_left/jet_right, since
// LEFT and RIGHT are join words to SQLite), Mid, Len, UCase, LCase, CStr, CLng, CInt, Val, Nz, IIf, Year,
// Month, Day, Now, Date. It also replaces the NOCASE collation, which folds ASCII only, by one that
// orders text as MariaDB's utf8mb4_general_ci columns do (case and accents folded), so that both engines
// sort and match names alike.
class JetFunctions
{
public:
    // The engine handle of an open QSQLITE connection; null for any other.
    static sqlite3* sqliteHandle(const QSqlDatabase& db);
    static bool registerOn(const QSqlDatabase& db);

    // The file's indexes were rebuilt under the registered NOCASE (application_id holds the mark).
    static constexpr qint64 TextOrderMark = 0x4D565431;
    // Rebuilds, once per file, the indexes that an older copy built under SQLite's own NOCASE; a file
    // that carries the mark is left alone. False (with the engine's text) when the file could not be
    // written; it then still opens, ordered by the registered collation.
    static bool rebuildTextIndexes(const QSqlDatabase& db, QString* error);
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
