/*
 * Carries one window's save through a commit whose outcome may be unknown. editBegan resets the
 * state for a new edit. save first calls settle to resolve an earlier uncertain save, then runs
 * the window's write in a loop that repeats on the user's word or on a refusal the window accepts.
 * leave resolves the same mark before an edit is abandoned. m_mark holds the uncertain save with
 * the fingerprint of its edit; m_written, handed in through written() during a run, becomes the
 * guard once that earlier save turns out stored.
 */
#include "framework/PendingSave.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "data/modDatabase.h"
#include "framework/modRecordCommands.h"

namespace {

void busy(bool on)
{
    services().feedback->setBusy(on);
}

} // namespace

void PendingSave::editBegan(std::any guard)
{
    m_mark.clear();
    m_guard = std::move(guard);
    m_written.reset();
    m_savedValues.reset();
    m_key.clear();
}

void PendingSave::written(std::any row, const QVariant& key)
{
    m_written = std::move(row);
    m_key = key;
}

PendingSave::Result PendingSave::save(const Edit& edit)
{
    // Settles first: an earlier uncertain save of a different edit is looked up before anything
    // new is written.
    switch (settle(edit.what, edit.fingerprint)) {
    case WriteOutcome::StoredByEarlierSave: {
        // A missing continueFromStored counts as not found and gives the second notice.
        const bool found = edit.continueFromStored && edit.continueFromStored();
        gstrMessage =
            found ? QString("Your earlier save was stored; the changes made since are not saved yet.\r"
                            "They are still on the screen: save them again.")
                  : QString("Your earlier save was stored; the changes made since are not saved.\r"
                            "The stored record could not be found again (another user may have "
                            "changed or deleted it): it is shown as stored now.");
        gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Information, gstrMsgTitle);
        return Result::EarlierStored;
    }
    case WriteOutcome::NotKnown:
        return Result::Stopped; // the edit and its pending save stay
    default:
        break;
    }
    // The save belongs to this edit from its first run: the same edit saved again only looks for it.
    m_mark.edit = edit.fingerprint;
    // Kept so that, if this run's outcome stays unknown and a later save of a changed edit finds
    // it stored, savedValues() tells what it stored.
    m_savedValues = edit.values;
    for (;;) {
        try {
            // A server slow to answer (up to its time-out) is waited for under the busy pointer.
            busy(true);
            // The run works on m_mark in place; success clears the mark, so isPending() turns
            // false.
            edit.run(m_mark);
            busy(false);
            m_mark.clear();
            return Result::Stored;
        } catch (const AppError& e) {
            busy(false);
            // An unknown outcome keeps m_mark set, so the save stays pending unless the user asks
            // to run again. Before the retry the fingerprint is set again, so the mark names this
            // edit.
            if (e.number == ErrNo::OutcomeNotKnown) {
                if (askRetry(edit, e)) {
                    m_mark.edit = edit.fingerprint;
                    continue;
                }
                return Result::Stopped;
            }
            // For any other error the window's refused handler decides: true runs the write again,
            // while a missing handler or false stops.
            if (edit.refused && edit.refused(e))
                continue;
            return Result::Stopped;
        }
    }
}

bool PendingSave::askRetry(const Edit& edit, const AppError& e)
{
    return AskRetryNotKnown(edit.what, m_mark, e, edit.storedSince, edit.storedSinceHeading);
}

WriteOutcome PendingSave::settle(const QString& what, const QByteArray& fingerprint)
{
    for (;;) {
        // An uncheckable save with no mark cannot be looked up: the user's yes treats it as not
        // stored, and a no keeps it pending as NotKnown.
        if (m_mark.uncheckable && !m_mark.isSet()) {
            // The earlier save cannot be looked up: written again only when the user says.
            const AppError why(ErrNo::OutcomeNotKnown, "An earlier save could not be looked up.",
                               "PendingSave");
            return AskRetryNotKnown(what, m_mark, why) ? WriteOutcome::NotStored : WriteOutcome::NotKnown;
        }
        // Example: Save, the link is lost, then Save again with nothing changed. The fingerprint
        // is the same and the mark not stored, so this goes straight to the write, which looks for
        // the save itself.
        if (!m_mark.isSet() || (m_mark.edit == fingerprint && !m_mark.stored))
            return WriteOutcome::NotStored; // the run looks for a pending save of this edit itself
        try {
            busy(true);
            // A mark already found stored is not asked of the database again.
            const WriteOutcome outcome =
                m_mark.stored ? WriteOutcome::StoredByEarlierSave : gcnDatabase->settlePending(m_mark);
            busy(false);
            if (outcome != WriteOutcome::StoredByEarlierSave) {
                // Not stored: the edit is written as any, guarded by the row as it began.
                m_mark.clear();
                return WriteOutcome::NotStored;
            }
            // m_settled keeps the mark, flagged stored, for settled(); the live mark is cleared so
            // nothing stays pending.
            m_settled = m_mark;
            m_settled.stored = true;
            m_mark.clear();
            // From here on the row is as that save stored it: the edit goes on from it.
            m_guard = m_written;
            return WriteOutcome::StoredByEarlierSave;
        } catch (const AppError& e) {
            busy(false);
            if (e.number != ErrNo::OutcomeNotKnown)
                throw;
            // Other errors propagate. An unknown outcome loops back to ask again for as long as
            // the user chooses to retry.
            if (!AskRetryNotKnown(what, m_mark, e))
                return WriteOutcome::NotKnown;
        }
    }
}

bool PendingSave::leave(const QString& what, const QByteArray& fingerprint, bool* stored)
{
    *stored = false;
    if (!isPending())
        return true;
    // True when the screen differs from the edit the pending save was made from; it picks the
    // wording when that save was stored.
    const bool changedSince = m_mark.edit != fingerprint;
    // Stays NotKnown when there is no mark (an uncheckable save) or when the lookup itself ends
    // with an unknown outcome.
    WriteOutcome outcome = WriteOutcome::NotKnown;
    if (m_mark.isSet()) {
        try {
            busy(true);
            outcome = m_mark.stored ? WriteOutcome::StoredByEarlierSave : gcnDatabase->settlePending(m_mark);
            busy(false);
        } catch (const AppError& e) {
            busy(false);
            if (e.number != ErrNo::OutcomeNotKnown)
                throw;
            // Logged rather than raised: the user still gets the notice that the server cannot be
            // asked.
            WriteLog("PendingSave: " + QString::number(e.number) + " " + e.text);
        }
    }
    // Yes/No with the second button, No, as default, so the edit is kept unless Yes is chosen.
    int buttons = Mb::YesNo | Mb::Exclamation | Mb::DefaultButton2;
    switch (outcome) {
    case WriteOutcome::StoredByEarlierSave:
        m_mark.stored = true;
        if (!changedSince) {
            gstrMessage = "Your save of this " + what + " was stored.";
            // Stored with no change since leaves nothing to lose: an OK-only notice is shown, so
            // the answer is not No and the edit is left.
            buttons = Mb::OKOnly | Mb::Information;
        } else {
            gstrMessage = "Your earlier save of this " + what +
                          " was stored; the changes made since are not saved.\r"
                          "Do you want to abandon the changes made since?";
        }
        break;
    case WriteOutcome::NotStored:
        gstrMessage = "Your save of this " + what +
                      " was not stored: the changes that you are currently working on have not been "
                      "saved.\rDo you want to abandon the changes that you have made?";
        break;
    default:
        gstrMessage =
            QString(m_mark.isSet() ? "Whether your save of this " + what +
                                         " was stored is not known yet: the database server "
                                         "cannot be asked now."
                                   : "Whether your save of this " + what + " was stored cannot be checked.") +
            "\rIf you abandon these changes, look at the stored " + what +
            "s before entering them again: they may be stored already.\r"
            "Do you want to abandon the changes that you have made?";
        break;
    }
    services().feedback->beep();
    gintAnswer = msgService().msgBox(gstrMessage, buttons, gstrMsgTitle);
    if (gintAnswer == Mb::No)
        return false; // the edit stays, with its save still pending or found stored
    *stored = outcome == WriteOutcome::StoredByEarlierSave;
    // Only a stored outcome fills m_settled; the mark is cleared either way, which ends the
    // pending state.
    if (*stored) {
        m_settled = m_mark;
        m_settled.stored = true;
    }
    m_mark.clear();
    return true;
}
