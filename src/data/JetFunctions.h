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
// engines sort and match names alike.
class JetFunctions
{
public:
    // The engine handle of an open QSQLITE connection; null for any other.
    static sqlite3* sqliteHandle(const QSqlDatabase& db);
    static bool registerOn(const QSqlDatabase& db);

    // The collation the schema names on its case-insensitive columns. SQLite's own NOCASE is left as it
    // is: the sqlite3 tool, other programs and older copies open the same file with it.
    static constexpr const char* TextCollation = "MARVOLAN_GENERAL_CI";
    // PRAGMA user_version of a file whose case-insensitive columns use TextCollation. An older copy does
    // not know the collation and refuses those columns instead of misreading them.
    static constexpr int TextOrderVersion = 1;
    // The file's own mark, kept in application_id (older copies looked for it too).
    static constexpr qint64 TextOrderMark = 0x4D565431;

    enum class Layout {
        Current, // in the registered order
        Older,   // not moved yet: read-only, or the move failed (error says why); it still opens
        Later,   // made by a later version of the program: error says so; not to be opened
    };
    // Moves a file of an older layout once, in one write transaction: the columns, indexes and views that
    // spell COLLATE NOCASE are spelled with TextCollation and their indexes rebuilt. A read-only open
    // moves nothing. The move waits in the writers' queue of file (none when empty). knownVersion is the
    // layout this copy reads.
    static Layout prepareFile(const QSqlDatabase& db, const QString& file, bool readOnly, QString* error,
                              int knownVersion = TextOrderVersion);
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
