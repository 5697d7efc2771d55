#pragma once

#include <QString>
#include <functional>
#include <memory>

class DatabaseFolder;

// The queue of writers of a file database, kept in a small file beside the database and taken before the
// write transaction, given up after its commit or rollback. Each writer draws a ticket (a counter in the
// file, under a short lock), holds the lock of its own ticket's byte and waits for the byte of the ticket
// before it: writers go in strictly in the order they came, each woken by the kernel the moment the one
// before it leaves, instead of every copy polling SQLite's lock at random and the unlucky ones losing
// round after round. Locks belong to the open file description (two connections of one process queue
// too) and the kernel drops them with a copy that dies, which lets the next one in. SQLite's own locks
// still decide who writes: the wait in the queue is short and bounded, and a writer whose turn does not
// come in that time leaves the queue and lets SQLite's lock decide, so a copy stopped while it waits (a
// closed laptop, a debugger) holds up only the writer right behind it, and only once. The time counts from
// the last turn granted ahead: a long queue that moves keeps its order, and only the waiter right behind a
// copy that stopped moving steps out. Where the file cannot be made or locked (a read-only folder, a share
// without locks) or is not a plain file of its own (a link, a pipe, a second name), the queue steps aside
// and SQLite's busy handler waits alone; why it was refused, naming the file, goes to the log. The file is
// opened as every file beside a shared database is (ShareFiles::openBeside), through the folder of the
// database as it was opened.
class WriterQueue
{
public:
    // The queue of the database file at a path (its links resolved when the file is opened).
    explicit WriterQueue(const QString& databaseFile);
    // The queue beside the database file as it was opened.
    explicit WriterQueue(std::shared_ptr<const DatabaseFolder> folder);
    ~WriterQueue();
    WriterQueue(const WriterQueue&) = delete;
    WriterQueue& operator=(const WriterQueue&) = delete;

    // How long a writer waits for its turn at most while no turn is granted ahead of it: well below
    // SQLite's busy time-out, so that a writer that gave up still has SQLite's whole wait.
    static constexpr int TurnWaitMs = 1000;

    enum class Result { Held, TimedOut, Unavailable };
    // Waits for the writers ahead; limitMs (asked for only when there is a wait) bounds the wait. A writer
    // that gives up leaves the queue: the one after it moves up.
    Result enter(const std::function<int()>& limitMs);
    Result enter(int limitMs)
    {
        return enter([limitMs] { return limitMs; });
    }
    // Lets the next writer in; nothing when not held.
    void leave();
    bool held() const { return m_held; }
    // Why the queue's file was refused (naming it); empty while it was not.
    QString refusal() const { return m_refusal; }

    // How many times a writer of this process left the queue because its time was up.
    static int turnsTimedOut();

    // The lock file of a database file.
    static QString lockFile(const QString& databaseFile);

private:
    bool openFile();

    QString m_databaseFile;
    std::shared_ptr<const DatabaseFolder> m_folder;
    QString m_refusal;
    int m_fd = -1;
    long long m_ticket = -1;
    bool m_held = false;
    bool m_unavailable = false;
};
