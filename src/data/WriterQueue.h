#pragma once

#include <QString>

// The queue of writers of a file database: a lock on a small file beside the database, taken before the
// write transaction and given up after its commit or rollback. Waiting copies sleep in the kernel and the
// next one is woken the moment the lock is free, in about the order they came, instead of every copy
// polling SQLite's lock at random and the unlucky ones losing round after round. The lock belongs to the
// open file description, so two connections of one process queue too, and the kernel drops it with a
// copy that dies. SQLite's own locks still decide who writes: where the file cannot be made or locked
// (a read-only folder, a share without locks) the queue steps aside and the busy handler waits alone.
class WriterQueue
{
public:
    explicit WriterQueue(const QString& databaseFile);
    ~WriterQueue();
    WriterQueue(const WriterQueue&) = delete;
    WriterQueue& operator=(const WriterQueue&) = delete;

    enum class Result { Held, Busy, TimedOut, Unavailable };
    // Takes the turn when no writer is in (Held), else Busy; does not wait.
    Result tryEnter();
    // Waits for the writers ahead, at most limitMs.
    Result enter(int limitMs);
    // Lets the next writer in; nothing when not held.
    void leave();
    bool held() const { return m_held; }

    // The lock file of a database file.
    static QString lockFile(const QString& databaseFile);

private:
    QString m_path;
    int m_fd = -1;
    bool m_held = false;
    bool m_unavailable = false;
};
