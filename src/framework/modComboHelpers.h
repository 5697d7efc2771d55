#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// One entry of a drop-down list: its text and its item data (the key of the row it shows).
struct ComboEntry
{
    QString text;
    qint32 itemData = 0;
};

// Reads the entries of a list from a query over the lists' read connection (ReadConnection): rows whose
// text column is empty or Null are skipped. Returns 0 when the rows were read to the end, -1 when the
// query gave no rows or failed (the entries read so far stay in out). A database that cannot be reached
// (the link lost and not made again) throws its AppError instead: the list is not known to be empty.
// Values are bound, never pasted.
// A list read before is not read again while the database tells that nothing changed since (SQLite).
int readComboEntries(const QString& sql, const QString& idField, const QString& textField,
                     QList<ComboEntry>& out, const QVariantList& binds = {});

// Type-ahead of the lists, shared by every list of every window.
struct TypeAheadState
{
    qint64 lastKeyMs = 0;        // monotonic time of the last handled key; 0 before any
    QString typedText;           // characters typed so far
    const void* combo = nullptr; // the list they were typed into
    bool started = false;
};
extern TypeAheadState gTypeAhead;

// One printable key typed into a list: extends or restarts the typed text by the delay, and returns the
// index of the first entry beginning with it (case ignored), or -1 when none does.
int typeAheadFind(const void* combo, QChar ch, const QStringList& entries);

// Seconds of type-ahead delay: "Key Press Time" under the program's key (created with "1" when missing).
int GetKeyPressTime(int unused = 0);

namespace modComboHelpers {
// List queries run so far (not counting lists taken from the cache).
int listQueries();
void reset();
} // namespace modComboHelpers
