#pragma once

#include "data/DbConnection.h"

#include <QStringList>
#include <QVariant>
#include <QVector>
#include <cstdio>
#include <functional>
#include <memory>

// EOF() is the recordset's end marker; the C library's EOF macro would swallow it. stdio is included
// first so that its include guard keeps the macro from coming back; use std::char_traits<char>::eof().
#undef EOF

// What the program uses of an ADO recordset. The query runs once and its statement is finished at
// once (an open SQLite read would block every other copy's writes):
//  - Static: all rows are read into memory.
//  - Keyset: only the keys of the base table (the first table after FROM, key = its primary key) are
//    read; a row is read by its key when it becomes current, so changes of other copies show.
// Bookmark = the row's key. Optimistic Update writes WHERE key = ? AND each changed column still holds its
// original value, texts compared byte for byte; no row → AppError 3197 "changed by another user". Delete
// deletes the row only while every column still holds what was read: 3197 when another copy changed it
// (the row stays, read again), 3167 when another copy deleted it (it leaves the set as if deleted here). A
// recordset whose connection was replaced (DbConnection::serial) behaves as closed (3704). As with ADO:
// setValue starts an edit of the current row; moving off the row saves a pending edit (call cancelUpdate() to
// drop it); a deleted row stays current (3167 on reading it) until the next move. A Keyset needs a single
// table with a one-column primary key; any other query is read as Static. Rows of a table without key are
// found for Update/Delete by all their original values. A row that another copy deleted reads as 3167 in a
// Keyset.
class Recordset
{
public:
    enum CursorType { Static, Keyset };
    enum LockType { ReadOnly, Optimistic };

    Recordset();
    ~Recordset();
    Recordset(Recordset&&) noexcept;
    Recordset& operator=(Recordset&&) noexcept;

    void open(const QString& jetSql, const DbConnectionPtr& connection, CursorType cursor = Static,
              LockType lock = ReadOnly, const QVariantList& binds = {});
    void close();
    bool isOpen() const; // State = open
    void requery();

    bool BOF() const;
    bool EOF() const;
    bool isEmpty() const { return BOF() && EOF(); }
    void moveFirst();
    void moveLast();
    void moveNext();
    void movePrevious();
    int recordCount() const;
    int absolutePosition() const; // 1-based; 0 at BOF/EOF

    QVariant bookmark() const;             // the key of the current row
    void setBookmark(const QVariant& key); // moves to the row with that key; 3021 when it is not there
    // Reads the current row again from the database (3167 when another copy deleted it), so that what is
    // shown and what an Update compares with are what is stored now. A row without key stays as read.
    void resync();
    // Find: criteria "Column op value" (op = < > <= >= <> LIKE; text values in quotes, LIKE with *),
    // searching forward from the current row (skip 0) or the next one (skip 1); EOF when not found.
    void find(const QString& criteria, int skipRecords = 0, bool forward = true);
    // Moves forward from the current row (skip 0) or the next one (skip 1) to the first row whose value of
    // `field` passes `test`; EOF when none does. The test runs in the program on the values as stored now
    // (a Keyset reads the column by key near the start, else the set's own query in its order until the
    // first match). atOrAfter, when given, says the test passes the texts that sort at or after it: on a
    // set sorted by `field` the first such row is then found by one seek of the index.
    void findIf(const QString& field, const std::function<bool(const QVariant&)>& test, int skipRecords = 0,
                const QString& atOrAfter = QString());

    QStringList fieldNames() const;
    QVariant value(const QString& field) const; // 3021 at BOF/EOF; Null is an invalid QVariant
    QVariant value(int index) const;
    void setValue(const QString& field, const QVariant& value); // in AddNew or edit of the current row
    // In an edit of the current row: a field given a value goes back to the value as it was read, so
    // that Update writes it back unchanged (still guarded). A field not given a value stays unwritten; a
    // field read as Null keeps the value given (a window's rule may store the empty text for it).
    void keepAsRead(const QString& field);

    void addNew();
    void update(); // writes the pending AddNew or edit; throws 3197 on conflict, 3022 on duplicate key
    void cancelUpdate();
    void deleteCurrent(); // deletes the current row in the database and from the set (see above)
    // Keyset only: a row this copy wrote by another path joins the set at its end, as a row added through
    // the set would, whether or not the query selects it; it becomes the current row.
    void appendKey(const QVariant& key);
    bool editPending() const;
    // The current row as read: what an Update of it is guarded by (the engine's values, to hand back to
    // takeAsRead). Kept with an edit, so that a save run again after a lost link guards against the row as
    // the edit began, not as it was read again meanwhile.
    QVector<QVariant> rowAsRead() const;
    // The row as the last AddNew or Update of this set wrote it (empty before one): what the row holds when
    // that write's commit, which went with the link, is found stored.
    QVector<QVariant> rowAsWritten() const;
    // The current row is taken as read with these values (from rowAsRead or rowAsWritten) until it is read
    // again; nothing when they are empty.
    void takeAsRead(const QVector<QVariant>& row);

    DbConnectionPtr connection() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
