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

struct flock writeLock(short type)
{
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    return fl;
}

// One wait in the kernel's queue. The kernel has no timed wait for a lock, so the wait runs on a
// thread of its own; a writer that gives up leaves the thread to close the file once its turn comes,
// which hands the lock straight on.
struct Wait
{
    std::mutex mutex;
    std::condition_variable done;
    int fd = -1;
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

WriterQueue::Result WriterQueue::tryEnter()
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
    struct flock fl = writeLock(F_WRLCK);
    if (::fcntl(m_fd, F_OFD_SETLK, &fl) == 0) {
        m_held = true;
        return Result::Held;
    }
    if (errno != EAGAIN && errno != EACCES) { // no locks on this file system
        ::close(m_fd);
        m_fd = -1;
        m_unavailable = true;
        return Result::Unavailable;
    }
    return Result::Busy;
}

WriterQueue::Result WriterQueue::enter(int limitMs)
{
    if (const Result first = tryEnter(); first != Result::Busy)
        return first;
    auto wait = std::make_shared<Wait>();
    wait->fd = m_fd;
    std::thread([wait] {
        struct flock lock = writeLock(F_WRLCK);
        int rc = 0;
        do
            rc = ::fcntl(wait->fd, F_OFD_SETLKW, &lock);
        while (rc != 0 && errno == EINTR);
        std::lock_guard<std::mutex> guard(wait->mutex);
        if (wait->abandoned) {
            ::close(wait->fd); // the lock, if it came, goes with the file
            return;
        }
        wait->finished = true;
        wait->granted = rc == 0;
        wait->done.notify_one();
    }).detach();
    std::unique_lock<std::mutex> guard(wait->mutex);
    if (!wait->done.wait_for(guard, std::chrono::milliseconds(limitMs), [&] { return wait->finished; })) {
        wait->abandoned = true;
        m_fd = -1; // the waiting thread owns the file now
        return Result::TimedOut;
    }
    if (!wait->granted) {
        ::close(m_fd);
        m_fd = -1;
        m_unavailable = true;
        return Result::Unavailable;
    }
    m_held = true;
    return Result::Held;
}

void WriterQueue::leave()
{
    if (!m_held)
        return;
    m_held = false;
    struct flock fl = writeLock(F_UNLCK);
    if (::fcntl(m_fd, F_OFD_SETLK, &fl) != 0) {
        ::close(m_fd); // closing the file gives the lock up as well
        m_fd = -1;
    }
}
