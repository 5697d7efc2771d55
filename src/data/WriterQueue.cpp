#include "data/WriterQueue.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// The file: the ticket counter in its first 8 bytes (locked while drawn), one lock byte per ticket from
// SlotsAt on. More slots than writers can ever wait at once; a ticket's byte is used again after that.
constexpr off_t CounterLength = 8;
constexpr off_t SlotsAt = 4096;
constexpr long long Slots = 4096;

bool lockRange(int fd, short type, off_t start, off_t length, bool wait)
{
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    int rc = 0;
    do
        rc = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
    while (rc != 0 && wait && errno == EINTR);
    return rc == 0;
}

off_t slotOf(long long ticket)
{
    return SlotsAt + off_t(((ticket % Slots) + Slots) % Slots);
}

// Waits until the writer before has left: a shared lock on its byte comes once its exclusive one goes.
bool waitFor(int fd, long long ticket)
{
    if (!lockRange(fd, F_RDLCK, slotOf(ticket - 1), 1, true))
        return false;
    lockRange(fd, F_UNLCK, slotOf(ticket - 1), 1, false);
    return true;
}

// One wait in the queue. The kernel has no timed wait for a lock, so the wait runs on a thread of its
// own; a writer that gives up leaves the thread to wait its turn and close the file, which lets the writer
// after it in.
struct Wait
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool granted = false;
    bool abandoned = false;
};

} // namespace

WriterQueue::WriterQueue(const QString& databaseFile) : m_path(lockFile(databaseFile)) {}

WriterQueue::~WriterQueue()
{
    leave();
    if (m_fd >= 0)
        ::close(m_fd);
}

QString WriterQueue::lockFile(const QString& databaseFile)
{
    return databaseFile + QStringLiteral("-writers");
}

WriterQueue::Result WriterQueue::enter(const std::function<int()>& limitMs)
{
    if (m_held)
        return Result::Held;
    if (m_unavailable)
        return Result::Unavailable;
    if (m_fd < 0) {
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_fd < 0) {
            m_unavailable = true;
            return Result::Unavailable;
        }
    }
    const auto unavailable = [this] {
        ::close(m_fd);
        m_fd = -1;
        m_unavailable = true;
        return Result::Unavailable;
    };
    // Draw a ticket and take its byte before anyone can draw the next one.
    if (!lockRange(m_fd, F_WRLCK, 0, CounterLength, true))
        return unavailable(); // no locks on this file system
    long long ticket = 0;
    if (::pread(m_fd, &ticket, sizeof ticket, 0) != ssize_t(sizeof ticket))
        ticket = 0;
    const long long next = ticket + 1;
    const bool drawn = ::pwrite(m_fd, &next, sizeof next, 0) == ssize_t(sizeof next) &&
                       lockRange(m_fd, F_WRLCK, slotOf(ticket), 1, true);
    lockRange(m_fd, F_UNLCK, 0, CounterLength, false);
    if (!drawn)
        return unavailable();
    m_ticket = ticket;

    // The writer before has left already (the usual case without contention).
    if (lockRange(m_fd, F_RDLCK, slotOf(ticket - 1), 1, false)) {
        lockRange(m_fd, F_UNLCK, slotOf(ticket - 1), 1, false);
        m_held = true;
        return Result::Held;
    }
    auto wait = std::make_shared<Wait>();
    const int fd = m_fd;
    std::thread([wait, fd, ticket] {
        const bool granted = waitFor(fd, ticket);
        std::lock_guard<std::mutex> guard(wait->mutex);
        if (wait->abandoned) {
            ::close(fd); // gives this ticket's byte up: the writer after it goes in
            return;
        }
        wait->finished = true;
        wait->granted = granted;
        wait->done.notify_one();
    }).detach();
    const int limit = limitMs();
    std::unique_lock<std::mutex> guard(wait->mutex);
    if (!wait->done.wait_for(guard, std::chrono::milliseconds(limit), [&] { return wait->finished; })) {
        wait->abandoned = true;
        m_fd = -1; // the waiting thread owns the file now
        return Result::TimedOut;
    }
    if (!wait->granted)
        return unavailable();
    m_held = true;
    return Result::Held;
}

void WriterQueue::leave()
{
    if (!m_held)
        return;
    m_held = false;
    if (!lockRange(m_fd, F_UNLCK, slotOf(m_ticket), 1, false)) {
        ::close(m_fd); // closing the file gives the lock up as well
        m_fd = -1;
    }
}
