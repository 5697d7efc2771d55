#pragma once

#include <QString>
#include <functional>

// The queue of writers of a file database, kept in a small file beside the database and taken before the
// write transaction, given up after its commit or rollback. Each writer draws a ticket (a counter in the
// file, under a short lock), holds the lock of its own ticket's byte and waits for the byte of the ticket
// before it: writers go in strictly in the order they came, each woken by the kernel the moment the one
// before it leaves, instead of every copy polling SQLite's lock at random and the unlucky ones losing
// round after round. Locks belong to the open file description (two connections of one process queue
// too) and the kernel drops them with a copy that dies, which lets the next one in. SQLite's own locks
// still decide who writes: where the file cannot be made or locked (a read-only folder, a share without
// locks) the queue steps aside and SQLite's busy handler waits alone.
class WriterQueue
{
public:
    explicit WriterQueue(const QString& databaseFile);
    ~WriterQueue();
    WriterQueue(const WriterQueue&) = delete;
    WriterQueue& operator=(const WriterQueue&) = delete;

    enum class Result { Held, TimedOut, Unavailable };
    // Waits for the writers ahead; limitMs (asked for only when there is a wait) bounds the wait. A writer
    // that gives up keeps its place until the one before it leaves, so the order holds for the rest.
    Result enter(const std::function<int()>& limitMs);
    Result enter(int limitMs)
    {
        return enter([limitMs] { return limitMs; });
    }
    // Lets the next writer in; nothing when not held.
    void leave();
    bool held() const { return m_held; }

    // The lock file of a database file.
    static QString lockFile(const QString& databaseFile);

private:
    QString m_path;
    int m_fd = -1;
    long long m_ticket = -1;
    bool m_held = false;
    bool m_unavailable = false;
};
