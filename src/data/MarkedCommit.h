#pragma once

#include "common/AppError.h"
#include "data/WriteMark.h"

#include <QList>
#include <QString>

class DbConnection;

// Exactly once at the edges of a write to a MariaDB/MySQL server: the whole life of a write's mark. Each
// run of a write transaction is armed with a fresh mark, which is written in the same transaction just
// before its COMMIT (or inside the keyed block); when the link goes with the commit on its way, the mark
// is settled by CommitLookup: stored, not stored, or not known. A lookup is promised only where a mark
// was written. Marks are never switched off for a connection because one step failed once: a table not
// found or a session not read now leaves that write without a mark and is asked again at the next one,
// and a table removed while the copy runs is made again by the next write. A mark's time is the server's,
// read in the write's transaction, as the prune ages marks by the server's clock.
// DbConnection owns one per connection and hands it out.
class MarkedCommit
{
public:
    // Marks are kept this long by the server's clock: far beyond any Retry a user makes. A pending mark
    // at or below the newest time removed can no longer be looked for.
    static constexpr int KeptDays = 30;

    explicit MarkedCommit(DbConnection& conn);

    // One-time work at login: the table found (made when missing, where the account may), old marks
    // removed without waiting on any other copy's, and the session read. Never fails the login.
    void atLogin();
    // A link made again: its session is read at its next write.
    void linkChanged();
    // Before a write transaction begins, outside it: what is missing is asked for again. Throws only
    // when the link went (the caller makes it again).
    void beforeWrite();

    // A fresh mark for a run of a write, inside its transaction, when one can be written here now;
    // otherwise none.
    void arm();
    bool armed() const { return m_armed.isSet(); }
    // Whether a run beginning now would be armed (its statements can be prepared ahead for it).
    bool wouldArm() const { return m_tableReady && m_session > 0; }
    const WriteMark& armedMark() const { return m_armed; }
    // The armed mark, taken off the run (a run that ended, one way or another).
    WriteMark takeArmed();
    void disarm();
    // The keys the run drew one by one, stored with its mark.
    void setKeys(const QList<qint64>& keys) { m_keys = keys; }
    // Inserts the armed mark in the open transaction (just before its COMMIT). Where the table has gone
    // meanwhile, the write goes on without its mark and the next write makes the table again.
    void writeBeforeCommit();
    // Whether a write's error says the table of marks has gone (the keyed block writes the mark itself):
    // then the next write makes it again.
    bool tableWentWith(const AppError& error);

    // Looks for a pending write's mark on a working link: StoredByEarlierSave (the mark's keys set) or
    // NotStored (the mark cleared). Throws OutcomeNotKnown when it cannot be told: the server is away
    // (the mark stays), or the mark may have been removed (mark.uncheckable set).
    WriteOutcome settle(WriteMark& mark);

    // The session of this link (no mark), as a lost statement's old session is ended by.
    WriteMark session() const;
    // Ends a lost link's old session (from session()) on the link made again, so that nothing of it can
    // still run: true when it is gone.
    bool endOld(const WriteMark& old);

    // The error of a write whose outcome is not known: with a mark, Retry looks first; without one,
    // whether it was stored cannot be checked.
    static AppError notKnown(const QString& why, const QString& source, bool checkable);

private:
    bool prepareTable();
    void prune();
    void tableGone();
    DbConnection& m_conn;
    bool m_tableReady = false;
    qint64 m_session = 0;     // the server's id of this link's session; 0 not read
    qint64 m_serverStart = 0; // when the server of this link started
    WriteMark m_armed;
    QList<qint64> m_keys;
};
