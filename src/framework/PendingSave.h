#pragma once

#include "common/AppError.h"
#include "data/WriteMark.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <any>
#include <functional>

// The save loop of one window's edit, where the link may go with a save's commit. A save whose outcome is
// not known yet stays with the edit it was made from: the next Save of that edit looks for it before it
// writes; a Save of an edit changed since settles it first and, when it was stored, goes on from the row as
// it stored it; an edit is never left with it unasked. Every window saves through it: the window gives
// what tells its edit apart, one run of its write, its guard (the row as its edit began) and its refusals.
// After a lost link the next save is guarded like any save, against the row as the edit began (the earlier
// save not stored) or as the earlier save wrote it (stored): another copy's change meanwhile is a conflict,
// never overwritten.
class PendingSave
{
public:
    // One Save of the edit on the screen.
    struct Edit
    {
        QString what;           // "record", "incident": as the user is told
        QByteArray fingerprint; // the edit as the window tells two edits apart
        std::any values;        // its values, kept while its save is pending
        // One run of the write with its mark (DbConnection::writeTransaction with it), guarded by guard();
        // the work hands the row as it writes it to written().
        std::function<void(WriteMark&)> run;
        // Any other refusal of a run: true to run again.
        std::function<bool(const AppError&)> refused;
        // The earlier save of an edit changed since was found stored (savedValues(), storedKey(), guard()
        // tell what it stored): the window goes on with an edit of that row; false when it found none.
        std::function<bool()> continueFromStored;
        // A new row's save that cannot be looked up: the rows stored since it began, offered before the
        // user chooses (null: not offered), under this heading.
        std::function<QStringList()> storedSince;
        QString storedSinceHeading;
    };
    enum class Result { Stored, EarlierStored, Stopped };
    // Stored: the edit on the screen is stored (by this Save, or by its own earlier run found stored).
    // EarlierStored: the earlier save of another edit was stored; the user was told, nothing written now.
    // Stopped: nothing written; the edit (and a save whose outcome is not known) stays.
    Result save(const Edit& edit);

    // An edit begins (Modify, New, again after a refusal as changed): guard is the row as read (none for
    // a new row). A save still pending was settled or let go with the user's word before (leave()).
    void editBegan(std::any guard = {});
    // What the next run is guarded by: the row as the edit began, or as the earlier save stored it.
    const std::any& guard() const { return m_guard; }
    // Inside a run: the row as the run writes it, and a new row's key when the window knows it.
    void written(std::any row, const QVariant& key = {});

    // After EarlierStored: the edit that save was made from, its new row's key, and its mark as settled.
    const std::any& savedValues() const { return m_savedValues; }
    QVariant storedKey() const { return m_key; }
    const WriteMark& settled() const { return m_settled; }

    // A save of this edit whose outcome is not known (with a mark, or one that cannot be checked).
    bool isPending() const { return m_mark.isSet() || m_mark.uncheckable; }

    // Before the edit is left (Cancel, New, another row, closing the window): a pending save is looked up
    // and the user told whether it was stored, not stored, or cannot be checked, and asked whether to leave
    // the changes made since (fingerprint: the edit on the screen). True when the edit may be left;
    // *stored then says whether the earlier save was stored.
    bool leave(const QString& what, const QByteArray& fingerprint, bool* stored);

private:
    WriteOutcome settle(const QString& what, const QByteArray& fingerprint);
    bool askRetry(const Edit& edit, const AppError& e);

    WriteMark m_mark; // the save whose outcome is not known, with the edit it was made from
    std::any m_guard;
    std::any m_written;
    std::any m_savedValues;
    QVariant m_key;
    WriteMark m_settled;
};
