#pragma once

#include "data/WriteMark.h"

#include <QString>

#include <functional>
#include <memory>

class DbConnection;

// Tells whether a write whose commit went with the link was stored, on a MariaDB/MySQL server. Each
// write transaction run by DbConnection::writeTransaction inserts its own WriteMark into WriteMarks in
// the same transaction (DbConnection arms it; the keyed block inserts it inside the block). After the
// link went, on the connection made again:
//   1. the old session is ended by its id (KILL CONNECTION) and waited for until it has left the process
//      list, so it can no longer commit; after a server restart (its start time changed, or session ids
//      began again) the old session is gone already and no id is killed, since it may name another
//      copy's session now;
//   2. the mark is looked up with an exact (binary) comparison.
// What cannot be made sure of is NotKnown, never NotStored. Marks are removed only by the prune, which
// first leaves the newest time it removes in a reserved row; a mark not found at or below that time (by
// the server's clock, as the mark was written) may have been removed. A table made again comes with that
// row, which names it: a mark written into another table, or whose table went, may have gone with it.
// Whether such a write was stored cannot be checked.
class CommitLookup
{
public:
    enum class Outcome { Stored, NotStored, NotKnown, Uncheckable };

    explicit CommitLookup(DbConnection& conn);

    // The server's id of the session now linked and the server's start time, in a form MariaDB and
    // MySQL both answer. False when it cannot be read: the write then runs without a mark.
    bool readSession(qint64* session, qint64* serverStart);
    // Makes every session read fail, as on a server that refuses it (for tests of that path).
    static void setSessionReadsFail(bool fail);

    // What the user sees while the lookup waits for the old session to leave, on the program's main
    // thread: made at the wait's first step and dropped when it ends. step() waits a moment (answering
    // the window's own Cancel) and returns false once the user cancelled: the outcome stays not known.
    class WaitView
    {
    public:
        virtual ~WaitView() = default;
        virtual bool step(qint64 waitedMs) = 0;
    };
    // Installed by the windows; without it the wait sleeps between looks.
    static void setWaitViews(std::function<std::unique_ptr<WaitView>()> make);
    // Steps 1 and 2 above; on Stored, mark.stored and mark.keys are set. waitMs bounds the wait for the
    // old session to leave.
    Outcome look(WriteMark& mark, int waitMs = 30000);

    // The table of marks with its reserved row, made in one statement where it is missing (MariaDB SQL).
    static QString createTableSql();
    // The statement a write transaction runs just before its COMMIT (MariaDB SQL): mark, its time (the
    // server's, in seconds since the epoch, kept as UTC), keys text.
    static QString insertSql();
    // The same inside the keyed block, with the mark in @mv_mark and the keys as SQL expressions.
    static QString blockInsertSql(const QStringList& keyExpressions, qint64 markedAt);
    // The reserved row that names the table and holds the newest time the prune removed (never a mark:
    // marks are hex digits).
    static QString removedRow();
    // The name of a table of marks, from its reserved row's WriteKeys ("UTC <uuid> <second made, or 0
    // once a prune left its time>"); empty for a table an older copy made.
    static QString tableName(const QString& reservedKeys);
    // SQL for a UTC DATETIME from seconds since the epoch, and back, without the session's time zone:
    // every copy reads a mark's time the same, whatever its session's zone and its summer time.
    static QString utcFromEpoch(const QString& seconds);
    static QString epochFromUtc(const QString& column);

    // Step 1 alone, for the session in mark.session: true when it is gone (ended here, or by the server
    // with its restart).
    bool endSession(const WriteMark& mark, int waitMs);

private:
    DbConnection& m_conn;
};
