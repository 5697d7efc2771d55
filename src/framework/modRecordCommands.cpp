/*
 * Shared record-window commands that talk to the user through message boxes: confirming that edits
 * may be dropped, deleting the current row, and asking what to do after a refused or uncertain
 * save. Each box puts its text in gstrMessage and the button pressed in gintAnswer, so callers can
 * read both afterwards. rtnDeleteRecord loops on Recordset::deleteCurrent and sorts each AppError
 * into already deleted, changed by another user, database condition, lost link, or lock. On
 * success it moves to a neighbouring row and stores that row's bookmark and position for the tab.
 * A file-scope note of a Delete whose outcome was not known lets the next Delete of the same row
 * recognise its own earlier one.
 */
#include "framework/modRecordCommands.h"

#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "data/Recordset.h"
#include "data/modDatabase.h"
#include "data/modDatabaseStatus.h"
#include "framework/PendingSave.h"
#include "framework/SetToolBar.h"
#include "framework/modDataControls.h"

void NoRecordsMessage()
{
    gstrMessage = "There are no matching records in the Database\nBegin by adding new records";
    gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Information, gstrMsgTitle);
}

bool ConfirmAbandonChanges(ToolbarTarget& window, int tab, const QString& message)
{
    bool result = true;
    // With nothing changed no box is shown and result stays true, so the toolbar is still reset
    // below.
    if (gblnDataChanged) {
        gstrMessage = !message.isEmpty()
                          ? message
                          : QString("The changes that you are currently working on have not been "
                                    "saved\nDo you want to abandon the changes that you have made?");
        services().feedback->beep();
        // DefaultButton2 makes No the default, so pressing Enter keeps the changes.
        gintAnswer =
            msgService().msgBox(gstrMessage, Mb::YesNo | Mb::Exclamation | Mb::DefaultButton2, gstrMsgTitle);
        result = gintAnswer == Mb::Yes;
    }
    // The toolbar is reset only when the caller may go on; a No leaves the edit and the toolbar as
    // they are.
    if (result)
        SetToolbarState(window, false, tab);
    return result;
}

bool ConfirmAbandonChanges(ToolbarTarget& window, int tab, PendingSave& pending, const QString& what,
                           const QByteArray& edit, bool* stored)
{
    *stored = false;
    // Without a pending save this is the plain confirmation. With one, PendingSave::leave decides
    // and fills *stored, and a false from it keeps the edit with the toolbar untouched.
    if (!pending.isPending())
        return ConfirmAbandonChanges(window, tab);
    if (!pending.leave(what, edit, stored))
        return false;
    SetToolbarState(window, false, tab);
    return true;
}

namespace {
// The row whose Delete went with the link, outcome not known: found gone at the next Delete, it was this
// user's own Delete that was stored.
struct DeleteNotKnown
{
    // The recordset the uncertain Delete ran on, compared by address only.
    const Recordset* rs = nullptr;
    // The bookmark of the row at that Delete.
    QVariant key;
} s_deleteNotKnown;

// Gives an invalid QVariant when no bookmark can be read, which keeps ownEarlier false because it
// requires a valid key.
QVariant keyOf(const Recordset* rs)
{
    try {
        return rs->bookmark();
    } catch (const AppError&) {
        return {};
    }
}
} // namespace

bool rtnDeleteRecord(Recordset* rs, int tab, const QString& message, const std::function<void()>& showStored)
{
    // tab indexes the per-tab arrays gvarBookmark, glngRecordPosition and gintRecordMode written
    // below.
    if (tab < 0 || tab >= kCountTabs)
        ReportUnexpectedError("rtnDeleteRecord", AppError(9, "Subscript out of range"));
    gstrMessage = message.isEmpty() ? QString("Are you sure you want to delete this record?") : message;
    gintAnswer = msgService().msgBox(gstrMessage, Mb::YesNo | Mb::Question, gstrMsgTitle);
    // Any answer but Yes ends here with false, before rs is touched.
    if (gintAnswer != Mb::Yes)
        return false;
    if (!rs)
        ReportUnexpectedError("rtnDeleteRecord", AppError(91, "Object variable not set"));
    // Each pass tries the delete once: break leaves with the row gone, continue retries after the
    // user agreed again, and return false leaves the row in place.
    for (;;) {
        const QVariant key = keyOf(rs);
        // True only when the last uncertain Delete was on this recordset and this row. For
        // example, a Delete that lost the link stored {rs, K); choosing Delete again on the row
        // with bookmark K makes ownEarlier true.
        const bool ownEarlier = s_deleteNotKnown.rs == rs && key.isValid() && s_deleteNotKnown.key == key;
        // The note is cleared before each attempt so that it counts for one later Delete only; it
        // is set again below only when this attempt also ends unknown.
        s_deleteNotKnown = {};
        try {
            rs->deleteCurrent();
            break;
        } catch (const AppError& e) {
            if (e.number == ErrNo::RecordDeleted) {
                // Deleted already, by the earlier Delete whose outcome was not known, or by another copy:
                // it has left the set, as if deleted here.
                if (ownEarlier) {
                    TellEarlierDeleteStored();
                } else {
                    gstrMessage = "This record has already been deleted by another user.";
                    gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Information, gstrMsgTitle);
                }
                break;
            }
            // The bookmark is read before and after showStored. If the shown row changed, false is
            // returned and the window stays on what it now shows; otherwise the user is asked
            // again and the loop retries.
            if (e.number == ErrNo::ChangedByAnotherUser) {
                // Changed by another copy since it was read: nothing deleted; the user sees what is stored
                // now and decides again.
                QVariant key;
                try {
                    key = rs->bookmark();
                    if (showStored)
                        showStored();
                    if (rs->bookmark() != key)
                        return false; // the window moved on: it shows what is stored
                } catch (const AppError&) {
                    return false;
                }
                gstrMessage = "This record has been changed by another user since you first found it.\r"
                              "What is stored now is shown.\r\rAre you sure you want to delete this record?";
                gintAnswer = msgService().msgBox(gstrMessage, Mb::YesNo | Mb::Question | Mb::DefaultButton2,
                                                 gstrMsgTitle);
                if (gintAnswer != Mb::Yes)
                    return false;
                continue;
            }
            // The error text goes both to the log and into the box. Retry loops back to read the
            // key and delete again.
            if (ErrNo::isDatabaseCondition(e.number)) {
                // The database answered (full, failing, read-only, not granted): nothing was deleted; Retry
                // deletes it once the cause is gone.
                WriteLog("rtnDeleteRecord: " + QString::number(e.number) + " " + e.text);
                gstrMessage = "The record could not be deleted.\r" + e.text + "\r";
                gintAnswer = msgService().msgBox(
                    gstrMessage, Mb::RetryCancel + Mb::Exclamation + Mb::DefaultButton1, gstrMsgTitle);
                if (gintAnswer == Mb::Retry)
                    continue;
                return false;
            }
            // Connection errors are logged and told by TellDeleteLinkLost. The note is kept for an
            // outcome not known, or for a link not reopened while an earlier uncertain Delete of
            // this row is still open, so that the next Delete can tell its own earlier success
            // from another user's.
            if (TellDeleteLinkLost(e, ownEarlier)) {
                if (e.number == ErrNo::OutcomeNotKnown ||
                    (e.number == ErrNo::CannotOpenDatabase && ownEarlier))
                    s_deleteNotKnown = {rs, key};
                return false;
            }
            // Any error not handled above, other than the two lock numbers, goes to the
            // unexpected-error report.
            if (e.number != ErrNo::RecordLocked && e.number != ErrNo::RecordLockedAlt)
                ReportUnexpectedError("rtnDeleteRecord", e);
            // Another copy holds the record: nothing was deleted, the user may try again later.
            gstrMessage =
                "This record is in use by another user and cannot be deleted now.\nPlease try again later.";
            gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
            return false;
        }
    }
    // The recordset moves to a neighbour: normally the next row, or back one when that passes the
    // end. For example, with rows A, B, C and C deleted while still current, moveNext reaches EOF
    // and movePrevious lands on B.
    try {
        if (rs->EOF())
            rs->movePrevious();
        else
            rs->moveNext();
        if (rs->EOF())
            rs->movePrevious();
        // An emptied set, or a position before the first row, becomes NoCurrentRecord. The catch
        // treats it as the ordinary "no rows left" case: nothing is reported and the tab switches
        // to NoRecords mode.
        if (rs->isEmpty() || rs->BOF())
            throw AppError(ErrNo::NoCurrentRecord, "No current record");
        // The new current row is remembered per tab, as bookmark and absolute position.
        gvarBookmark[tab] = rs->bookmark();
        glngRecordPosition[tab] = rs->absolutePosition();
    } catch (const AppError& e) {
        if (e.number != ErrNo::NoCurrentRecord)
            ReportUnexpectedError("rtnDeleteRecord", e);
        gintRecordMode[tab] = RecordMode::NoRecords;
    }
    // A short pause and one event pass, then true, including when no row is left.
    services().pauser->sleep(800);
    services().pauser->processEvents();
    return true;
}

bool TellDeleteLinkLost(const AppError& e, bool earlierNotKnown)
{
    // An earlier uncertain Delete is mentioned only when the caller says one exists (ownEarlier in
    // rtnDeleteRecord).
    if (e.number == ErrNo::CannotOpenDatabase) {
        // The link could not be made (again) before the delete ran: nothing was deleted by it. An earlier
        // Delete of this record whose outcome was not known stays so.
        WriteLog("rtnDeleteRecord: " + QString::number(e.number) + " " + e.text);
        gstrMessage = e.text + "\rThe delete did not reach the database: the record was not deleted.";
        if (earlierNotKnown)
            gstrMessage += "\rWhether your earlier Delete of it was stored is not known yet.";
        gstrMessage += "\rThe record is still shown; choose Delete again to delete it.";
        gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
        return true;
    }
    // Any other error returns false with no box and no log, so rtnDeleteRecord goes on to its lock
    // handling.
    if (e.number != ErrNo::ConnectionLost && e.number != ErrNo::OutcomeNotKnown)
        return false;
    // The link went with the delete: the data layer looked for the row by its key. Not deleted, or not
    // known yet: the record stays shown, and Delete can be chosen again.
    WriteLog("rtnDeleteRecord: " + QString::number(e.number) + " " + e.text);
    gstrMessage = e.text + "\rThe record is still shown; choose Delete again to delete it.";
    gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
    return true;
}

void TellEarlierDeleteStored()
{
    gstrMessage = "The record was deleted: your earlier Delete was stored.";
    gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Information, gstrMsgTitle);
}

bool AskRetryLocked(const QString& reason)
{
    gstrMessage = "Record Currently Locked by Another User\r" + reason + "\r";
    // DefaultButton1 makes Retry the default.
    gintAnswer = msgService().msgBox(gstrMessage, Mb::RetryCancel + Mb::DefaultButton1, gstrMsgTitle);
    return gintAnswer == Mb::Retry;
}

bool AskRetryNotKnown(const QString& what, WriteMark& pending, const AppError& e,
                      const std::function<QStringList()>& storedSince, const QString& heading)
{
    WriteLog("UpdateFields: " + QString::number(e.number) + " " + e.text);
    // With a write mark set, the save can be looked up, so Retry is the default and is safe
    // against storing twice.
    if (pending.isSet()) {
        // Maybe stored, maybe not: never "not saved". Retry looks for this save before it writes anything.
        gstrMessage = "Whether the " + what +
                      " was stored is not known yet: the connection to the database server was lost "
                      "while it was being saved.\rYour changes are still on the screen. Retry looks for "
                      "this save first and saves it only if it was not stored.\r";
        gintAnswer = msgService().msgBox(gstrMessage, Mb::RetryCancel + Mb::Exclamation + Mb::DefaultButton1,
                                         gstrMsgTitle);
        return gintAnswer == Mb::Retry;
    }
    // Nothing to look it up by: the user looks at what is stored before anything is written again.
    gstrMessage = "Whether the " + what +
                  " was stored cannot be checked: the connection to the database server was lost while it "
                  "was being saved, and the save could not be looked up.\rYour changes are still on the "
                  "screen. Look at the stored " +
                  what +
                  "s before saving again: Retry saves it again, and if it was stored it will then be "
                  "stored twice.\r";
    // DefaultButton2 makes Cancel the default, because a Retry here may store the row twice.
    const int buttons = Mb::RetryCancel + Mb::Exclamation + Mb::DefaultButton2;
    // With storedSince given, the box gets an extra button that runs show and lets the user
    // inspect rows before choosing Retry or Cancel.
    if (storedSince) {
        // The title is copied before the box opens, so the list box uses this title even if
        // gstrMsgTitle changes meanwhile.
        const QString title = gstrMsgTitle;
        const auto show = [&] {
            QString list;
            try {
                const QStringList rows = storedSince();
                // No rows gives a plain "none stored" line; otherwise the caller's heading, or the
                // default one, goes above one row per line.
                list = rows.isEmpty() ? "No " + what + " was stored since this save began."
                                      : (heading.isEmpty() ? "The " + what +
                                                                 "s stored since this save began (yours is "
                                                                 "among them if it was stored):"
                                                           : heading) +
                                            "\r" + rows.join('\r');
            } catch (const AppError& failed) {
                // A failure to read the rows is shown in the list box instead of escaping from the
                // action.
                list = "The stored " + what + "s could not be read: " + failed.text;
            }
            msgService().msgBox(list, Mb::OKOnly | Mb::Information, title);
        };
        gintAnswer = msgService().msgBoxWithAction(gstrMessage, buttons, gstrMsgTitle,
                                                   QStringLiteral("Show Rows Stored Since"), show);
    } else {
        gintAnswer = msgService().msgBox(gstrMessage, buttons, gstrMsgTitle);
    }
    if (gintAnswer != Mb::Retry)
        return false;
    // After this, a later call sees no mark and takes the path without lookup.
    pending.clear(); // the user chose to write it again
    return true;
}

qint64 GenerateID(DbConnection& conn, const QString& table, const QString& keyColumn, qint64 emptyValue)
{
    try {
        // Draws the key on the writing connection passed in.
        return conn.drawKey(table, keyColumn, emptyValue);
    } catch (const AppError& e) {
        // Locks, duplicate keys and database conditions are rethrown to the caller's save. Busy
        // feedback is turned off before any other error is reported.
        if (e.number == ErrNo::RecordLocked || e.number == ErrNo::RecordLockedAlt ||
            e.number == ErrNo::DuplicateKey || ErrNo::isDatabaseCondition(e.number))
            throw;
        services().feedback->setBusy(false);
        ReportUnexpectedError("GenerateID", e);
    }
}

void ReportCommandError(const QString& location, const AppError& e)
{
    // ReportDatabaseCondition returning true means it already told the user.
    if (ReportDatabaseCondition(location, e, QStringLiteral("The command could not be completed.")))
        return;
    // The unexpected-error report is used only when the status test does not take the error
    // number.
    if (!modDatabaseStatus::testAfterUnreachable(e.number))
        ReportUnexpectedError(location, e);
}
