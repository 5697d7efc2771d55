#pragma once

#include "data/DbConnection.h"
#include "framework/ToolbarTarget.h"

#include <QString>
#include <functional>

class Recordset;
class PendingSave;

// "There are no matching records in the Database" notice.
void NoRecordsMessage();

// Asks before a command drops pending changes. True when the caller may go on (nothing pending, or the
// user abandoned the changes); then the pending state is cleared and the toolbar reset for the tab.
bool ConfirmAbandonChanges(ToolbarTarget& window, int tab, const QString& message = {});
// The same for an edit that may have a save pending (edit: its fingerprint now): that save is looked up
// and the user told what became of it before anything is dropped (PendingSave::leave); *stored says
// whether it was stored.
bool ConfirmAbandonChanges(ToolbarTarget& window, int tab, PendingSave& pending, const QString& what,
                           const QByteArray& edit, bool* stored);

// Confirmed delete of the current record; moves to the next record (the previous one at the end).
// True when the record is gone. A record another copy holds locked is not deleted: the user is told,
// false. A record another copy deleted meanwhile: the user is told, and the next record becomes current
// as after a delete. A record another copy changed since it was read is not deleted: showStored (when
// given) shows it as stored now, and the user is asked again.
bool rtnDeleteRecord(Recordset* rs, int tab, const QString& message = {},
                     const std::function<void()>& showStored = {});

// A Delete whose link went with it: not deleted (the row found still stored, or the link not made again
// before it ran) or its outcome not known yet: logged and told, the record stays shown for Delete to be
// chosen again. earlierNotKnown: this user's earlier Delete of the record had an outcome not known. False
// for any other error.
bool TellDeleteLinkLost(const AppError& e, bool earlierNotKnown = false);
// A Delete found its row gone where this user's own earlier Delete had an outcome not known: told.
void TellEarlierDeleteStored();

// A save refused because another copy holds the record: asks Retry or Cancel; true for Retry.
bool AskRetryLocked(const QString& reason);

// A save whose commit went with the link (what: "record", "incident"): asks Retry or Cancel; true for
// Retry. With a mark pending, Retry looks for the save first. Without one, whether it was stored cannot
// be checked: Cancel is the default, and a Retry the user chose after reading that writes it again; for a
// new row, storedSince (when given) lists the rows stored since the save began (under heading, when
// given), and the box offers to show them before the user chooses.
bool AskRetryNotKnown(const QString& what, WriteMark& pending, const AppError& e,
                      const std::function<QStringList()>& storedSince = {}, const QString& heading = {});

// The end of a record window's error trap: a database that cannot be reached goes to the status test
// (its notice while the database stays away); anything else to the unexpected-error report.
void ReportCommandError(const QString& location, const AppError& e);

// Next numeric key of table.column (largest + 1, emptyValue for an empty table), drawn on the writing
// connection inside the save's transaction so that the save sees its own rows and two copies saving
// at once are kept apart by the transaction. Lock errors go back to the save; others end the program.
qint64 GenerateID(DbConnection& conn, const QString& table, const QString& keyColumn, qint64 emptyValue = 1);
