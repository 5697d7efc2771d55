#include "framework/modRecordCommands.h"

#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "data/Recordset.h"
#include "data/modDatabaseStatus.h"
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
    if (gblnDataChanged) {
        gstrMessage = !message.isEmpty()
                          ? message
                          : QString("The changes that you are currently working on have not been "
                                    "saved\nDo you want to abandon the changes that you have made?");
        services().feedback->beep();
        gintAnswer =
            msgService().msgBox(gstrMessage, Mb::YesNo | Mb::Exclamation | Mb::DefaultButton2, gstrMsgTitle);
        result = gintAnswer == Mb::Yes;
    }
    if (result)
        SetToolbarState(window, false, tab);
    return result;
}

bool rtnDeleteRecord(Recordset* rs, int tab, const QString& message, const std::function<void()>& showStored)
{
    if (tab < 0 || tab >= kCountTabs)
        ReportUnexpectedError("rtnDeleteRecord", AppError(9, "Subscript out of range"));
    gstrMessage = message.isEmpty() ? QString("Are you sure you want to delete this record?") : message;
    gintAnswer = msgService().msgBox(gstrMessage, Mb::YesNo | Mb::Question, gstrMsgTitle);
    if (gintAnswer != Mb::Yes)
        return false;
    if (!rs)
        ReportUnexpectedError("rtnDeleteRecord", AppError(91, "Object variable not set"));
    for (;;) {
        try {
            rs->deleteCurrent();
            break;
        } catch (const AppError& e) {
            if (e.number == ErrNo::RecordDeleted) {
                // Another copy deleted it already: it has left the set, as if deleted here.
                gstrMessage = "This record has already been deleted by another user.";
                gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Information, gstrMsgTitle);
                break;
            }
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
            if (e.number != ErrNo::RecordLocked && e.number != ErrNo::RecordLockedAlt)
                ReportUnexpectedError("rtnDeleteRecord", e);
            // Another copy holds the record: nothing was deleted, the user may try again later.
            gstrMessage =
                "This record is in use by another user and cannot be deleted now.\nPlease try again later.";
            gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
            return false;
        }
    }
    try {
        if (rs->EOF())
            rs->movePrevious();
        else
            rs->moveNext();
        if (rs->EOF())
            rs->movePrevious();
        if (rs->isEmpty() || rs->BOF())
            throw AppError(ErrNo::NoCurrentRecord, "No current record");
        gvarBookmark[tab] = rs->bookmark();
        glngRecordPosition[tab] = rs->absolutePosition();
    } catch (const AppError& e) {
        if (e.number != ErrNo::NoCurrentRecord)
            ReportUnexpectedError("rtnDeleteRecord", e);
        gintRecordMode[tab] = RecordMode::NoRecords;
    }
    services().pauser->sleep(800);
    services().pauser->processEvents();
    return true;
}

bool AskRetryLocked(const QString& reason)
{
    gstrMessage = "Record Currently Locked by Another User\r" + reason + "\r";
    gintAnswer = msgService().msgBox(gstrMessage, Mb::RetryCancel + Mb::DefaultButton1, gstrMsgTitle);
    return gintAnswer == Mb::Retry;
}

qint64 GenerateID(DbConnection& conn, const QString& table, const QString& keyColumn, qint64 emptyValue)
{
    try {
        return conn.drawKey(table, keyColumn, emptyValue);
    } catch (const AppError& e) {
        if (e.number == ErrNo::RecordLocked || e.number == ErrNo::RecordLockedAlt ||
            e.number == ErrNo::DuplicateKey)
            throw;
        services().feedback->setBusy(false);
        ReportUnexpectedError("GenerateID", e);
    }
}

void ReportCommandError(const QString& location, const AppError& e)
{
    if (!modDatabaseStatus::testAfterUnreachable(e.number))
        ReportUnexpectedError(location, e);
}
