#include "data/WriterQueue.h"

#include "common/CommonRoutines.h"
#include "common/ShareFiles.h"
#include "data/DatabaseFolder.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The file: the ticket counter in its first 8 bytes (locked while drawn), the last ticket that got its turn
// at ServedAt, one lock byte per ticket from SlotsAt on. More slots than writers can ever wait at once; a
// ticket's byte is used again after that.
constexpr off_t CounterLength = 8;
constexpr off_t ServedAt = 16;
constexpr off_t SlotsAt = 4096;
constexpr long long Slots = 4096;
// A byte still held from a round of tickets ago (a copy stopped in the queue) is passed over on drawing.
constexpr int DrawTries = 8;
// A waiter looks this often (a tenth of its limit) whether turns are still being granted ahead of it.
constexpr int LooksPerLimit = 10;
// When nothing moves, the waiters further back wait a quarter of the limit longer for each place between
// them and the last turn granted (up to this many), so that the one right behind the stopped copy steps
// out first and the others see the queue move again.
constexpr long long StaggeredPlaces = 4;

std::atomic<int> s_turnsTimedOut = 0;

struct flock rangeOf(short type, off_t start, off_t length)
{
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    return fl;
}

bool lockRange(int fd, short type, off_t start, off_t length)
{
    struct flock fl = rangeOf(type, start, length);
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

off_t slotOf(long long ticket)
{
    return SlotsAt + off_t(((ticket % Slots) + Slots) % Slots);
}

void wakeUp(int) {}

// The kernel has no timed wait for a lock: a timer sends this thread a signal of its own when the time is
// up, which ends the wait with EINTR. The waiting thread is the one the kernel wakes when the lock comes,
// with no second thread to pass the news on. A real-time signal nobody else handles is taken for it once.
int wakeSignal()
{
    static const int taken = [] {
        for (int s = SIGRTMAX; s >= SIGRTMIN; --s) {
            struct sigaction old;
            if (::sigaction(s, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) ||
                old.sa_handler != SIG_DFL)
                continue;
            struct sigaction sa;
            std::memset(&sa, 0, sizeof sa);
            sa.sa_handler = wakeUp; // no SA_RESTART: the wait returns
            sigemptyset(&sa.sa_mask);
            if (::sigaction(s, &sa, nullptr) == 0)
                return s;
        }
        return -1;
    }();
    return taken;
}

timespec timespecOf(Clock::duration d)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return timespec{time_t(ns / 1000000000), long(ns % 1000000000)};
}

// The timer that ends a thread's wait: made at the thread's first wait and kept until the thread ends,
// armed only while the thread waits, so that a wait costs no more calls to the kernel than it needs.
struct WaitTimer
{
    timer_t timer{};
    bool made = false;

    ~WaitTimer()
    {
        if (made)
            ::timer_delete(timer);
    }
    bool make(int signal)
    {
        struct sigevent ev;
        std::memset(&ev, 0, sizeof ev);
        ev.sigev_notify = SIGEV_THREAD_ID;
        ev.sigev_signo = signal;
        ev._sigev_un._tid = ::gettid();
        made = ::timer_create(CLOCK_MONOTONIC, &ev, &timer) == 0;
        return made;
    }
    bool arm(int signal, Clock::duration first, Clock::duration every)
    {
        struct itimerspec at;
        at.it_value = timespecOf(first);
        at.it_interval = timespecOf(every);
        if (made && ::timer_settime(timer, 0, &at, nullptr) == 0)
            return true;
        // Not made yet, or made by the process this one was forked from: made here for this thread.
        return make(signal) && ::timer_settime(timer, 0, &at, nullptr) == 0;
    }
    void disarm()
    {
        struct itimerspec off;
        std::memset(&off, 0, sizeof off);
        if (made)
            ::timer_settime(timer, 0, &off, nullptr);
    }
};
thread_local WaitTimer t_waitTimer;

enum class Lock { Taken, TimedOut, Failed };

// Takes a lock, waiting until the deadline (asked for only when there is a wait). The deadline is asked
// again every look (at least) while the wait lasts, and may have moved on.
Lock lockUntil(int fd, short type, off_t start, off_t length,
               const std::function<Clock::time_point()>& deadline,
               const std::function<Clock::duration()>& lookEvery)
{
    if (lockRange(fd, type, start, length))
        return Lock::Taken;
    if (errno != EAGAIN && errno != EACCES)
        return Lock::Failed; // no locks on this file system
    const int signal = wakeSignal();
    if (signal < 0)
        return Lock::Failed;
    Clock::time_point until = deadline();
    if (until <= Clock::now())
        return Lock::TimedOut;
    const Clock::duration look = lookEvery();

    sigset_t wake, before;
    sigemptyset(&wake);
    sigaddset(&wake, signal);
    pthread_sigmask(SIG_UNBLOCK, &wake, &before);
    const auto restoreMask = [&] {
        if (sigismember(&before, signal) == 1)
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
    };
    // It fires again every few milliseconds after that: a signal that came just before the wait began
    // would otherwise leave the wait without an end.
    const auto arm = [&](Clock::duration left) {
        return t_waitTimer.arm(signal,
                               std::max<Clock::duration>(std::min(left, look), std::chrono::microseconds(1)),
                               std::chrono::milliseconds(5));
    };
    if (!arm(until - Clock::now())) {
        restoreMask();
        return Lock::Failed;
    }
    Lock result = Lock::Failed;
    for (;;) {
        struct flock fl = rangeOf(type, start, length);
        if (::fcntl(fd, F_OFD_SETLKW, &fl) == 0) {
            result = Lock::Taken;
            break;
        }
        if (errno != EINTR)
            break;
        until = deadline();
        const Clock::time_point now = Clock::now();
        if (now >= until) {
            result = Lock::TimedOut;
            break;
        }
        arm(until - now);
    }
    t_waitTimer.disarm(); // a signal it sent meanwhile has been handled by now
    restoreMask();
    return result;
}

long long readAt(int fd, off_t at)
{
    long long value = 0;
    if (::pread(fd, &value, sizeof value, at) != ssize_t(sizeof value))
        return 0;
    return value;
}

} // namespace

WriterQueue::WriterQueue(const QString& databaseFile) : m_databaseFile(databaseFile) {}

WriterQueue::WriterQueue(std::shared_ptr<const DatabaseFolder> folder) : m_folder(std::move(folder))
{
    if (m_folder)
        m_databaseFile = m_folder->path();
}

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

// Any account that can write the folder can put something else in the file's place: a link is not
// followed (it could point at a file of this user's, which the counter would overwrite), and only a plain
// file of its own is used. Every account that may write the database has to queue, or it would write past
// the queue: the file is made usable by each of them, as every file beside a shared database is.
bool WriterQueue::openFile()
{
    m_fd = m_folder ? m_folder->openBeside(m_folder->name() + QStringLiteral("-writers"),
                                           ShareFiles::Beside::ReadWrite, nullptr, &m_refusal)
                    : ShareFiles::openBeside(lockFile(m_databaseFile), ShareFiles::Beside::ReadWrite,
                                             m_databaseFile, nullptr, &m_refusal);
    if (m_fd >= 0) {
        m_refusal.clear();
        return true;
    }
    WriteLog(QStringLiteral("The writers' queue is not used: %1").arg(m_refusal));
    return false;
}

WriterQueue::Result WriterQueue::enter(const std::function<int()>& limitMs)
{
    if (m_held)
        return Result::Held;
    if (m_unavailable)
        return Result::Unavailable;
    if (m_fd < 0 && !openFile()) {
        m_unavailable = true;
        return Result::Unavailable;
    }
    const auto unavailable = [this] {
        ::close(m_fd);
        m_fd = -1;
        m_unavailable = true;
        return Result::Unavailable;
    };
    const Clock::time_point start = Clock::now();
    std::optional<std::chrono::milliseconds> limit;
    const auto limitOf = [&] {
        if (!limit)
            limit = std::chrono::milliseconds(std::max(1, limitMs()));
        return *limit;
    };
    const auto drawDeadline = [&] { return start + limitOf(); };

    // Draw a ticket and take its byte before anyone can draw the next one.
    switch (lockUntil(m_fd, F_WRLCK, 0, CounterLength, drawDeadline, [] { return Clock::duration::max(); })) {
    case Lock::Taken:
        break;
    case Lock::TimedOut:
        ++s_turnsTimedOut;
        return Result::TimedOut;
    case Lock::Failed:
        return unavailable();
    }
    const long long first = readAt(m_fd, 0);
    long long ticket = first;
    bool drawn = false;
    for (int i = 0; i < DrawTries && !drawn; ++i) {
        drawn = lockRange(m_fd, F_WRLCK, slotOf(ticket), 1);
        if (!drawn)
            ++ticket;
    }
    const long long next = ticket + 1;
    const bool written = ::pwrite(m_fd, &next, sizeof next, 0) == ssize_t(sizeof next);
    lockRange(m_fd, F_UNLCK, 0, CounterLength);
    if (!written)
        return unavailable();
    if (!drawn) {
        ++s_turnsTimedOut;
        return Result::TimedOut; // every byte near the counter still held: SQLite decides this time
    }
    m_ticket = ticket;

    // The limit counts from the last turn this writer saw granted: a queue that still moves is not
    // stopped, however long it is.
    std::optional<long long> served;
    Clock::time_point moved = start;
    const auto turnDeadline = [&] {
        const long long now = readAt(m_fd, ServedAt);
        if (served && now != *served)
            moved = Clock::now();
        served = now;
        const long long places = std::clamp(ticket - *served - 1, 0LL, StaggeredPlaces);
        return moved + limitOf() + limitOf() / 4 * places;
    };
    const auto look = [&] {
        return std::max<Clock::duration>(limitOf() / LooksPerLimit, std::chrono::milliseconds(1));
    };
    // The writer before is the one that drew the ticket before the counter's: the bytes passed over are
    // held by copies from a round ago, which nobody waits for.
    switch (lockUntil(m_fd, F_RDLCK, slotOf(first - 1), 1, turnDeadline, look)) {
    case Lock::Taken:
        lockRange(m_fd, F_UNLCK, slotOf(first - 1), 1);
        m_held = true;
        (void)!::pwrite(m_fd, &ticket, sizeof ticket, ServedAt); // the waiters behind see the queue move
        return Result::Held;
    case Lock::TimedOut:
        lockRange(m_fd, F_UNLCK, slotOf(ticket), 1); // the writer after this one moves up
        ++s_turnsTimedOut;
        return Result::TimedOut;
    case Lock::Failed:
        break;
    }
    return unavailable();
}

int WriterQueue::turnsTimedOut()
{
    return s_turnsTimedOut.load();
}

void WriterQueue::leave()
{
    if (!m_held)
        return;
    m_held = false;
    if (!lockRange(m_fd, F_UNLCK, slotOf(m_ticket), 1)) {
        ::close(m_fd); // closing the file gives the lock up as well
        m_fd = -1;
    }
    // Where copies share a machine, the kernel often wakes the writer let in on this processor, where it
    // would wait until this copy's own work after its write is done: it runs first.
    sched_yield();
}
