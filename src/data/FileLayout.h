#pragma once

#include <QSqlDatabase>
#include <QString>

// The layout of an SQLite file of the program and its move to the current one. A file's indexes are
// always used in the order they were built in:
//  - layout 0, no mark: written by SQLite's own NOCASE (an early copy, the sqlite3 tool, another program);
//  - layout 0 with the mark (application_id): written by the copy that replaced NOCASE with its own order
//    (case and accents folded by Qt's character data, trailing blanks ignored); that order is registered
//    under NOCASE on every connection to such a file until it is moved;
//  - layout 1: the case-insensitive columns use JetFunctions::TextCollation, the server's weights; INIFile
//    keeps SQLite's own NOCASE, as copies that read only that table expect.
// A move refused for the file's data (names the new order takes as one) is recorded in the file, as the
// negative of the layout it was refused, and not tried again by this layout's copies at every open; one
// refused for a lock (another program writing) is tried again at the next open.
class FileLayout
{
public:
    // PRAGMA user_version of a file whose case-insensitive columns use the program's collation. An older
    // copy does not know the collation and refuses those columns instead of misreading them.
    static constexpr int TextOrderVersion = 1;
    // The file's own mark, kept in application_id: its NOCASE indexes were built in the order of the copy
    // that wrote it (older copies look for it too, and rebuild a file without it in their order).
    static constexpr qint64 TextOrderMark = 0x4D565431;

    enum class Layout {
        Current, // in the registered order
        Older,   // not moved: read-only, refused (error says why), or waiting for a lock; it still opens
        Later,   // made by a later version of the program: error says so; not to be opened
    };
    // Why the last move of a file did not happen.
    enum class Refusal {
        None,
        Lock,  // another program held the file: tried again at the next open
        Data,  // the file's rows do not fit the new order: recorded in the file
        Other, // the engine's own error (a read-only or full disk): tried again at the next open
    };

    // Registers on db, under NOCASE, the order the file's NOCASE indexes were built in. False when the file's
    // layout cannot be read: the connection is then not to be used.
    static bool registerWrittenOrder(const QSqlDatabase& db);

    // Moves a file of an older layout once, in one write transaction: the columns, indexes and views that
    // spell COLLATE NOCASE are spelled with the program's collation and their indexes rebuilt. A read-only
    // open moves nothing, nor does an open of a file whose move to this layout was refused for its data,
    // unless retryRefused. The move waits in the writers' queue of file (none when empty) and reads the
    // layout again once it holds the write lock. The move raises INIFile's versions of an earlier revision
    // of this release to this program's, so that earlier copies are sent to the update. knownVersion is the
    // layout this copy reads.
    static Layout prepareFile(const QSqlDatabase& db, const QString& file, bool readOnly, QString* error,
                              int knownVersion = TextOrderVersion, bool retryRefused = false,
                              Refusal* refusal = nullptr);
};
