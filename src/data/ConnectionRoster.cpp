#include "data/ConnectionRoster.h"

#include "common/ShareFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Lock offset of the gate: far past the entries, so it never meets an entry's bytes.
constexpr off_t GateOffset = off_t(1) << 30;

bool setLock(int fd, short type, off_t start, off_t len)
{
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// True when another open file description holds a lock that conflicts with `type` on the range.
bool lockedByOther(int fd, short type, off_t start, off_t len)
{
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0)
        return false;
    return fl.l_type != F_UNLCK;
}

QByteArray fixed(const QString& text)
{
    QByteArray b = text.toUtf8().left(ConnectionRoster::NameSize);
    b.append(QByteArray(ConnectionRoster::NameSize - b.size(), '\0'));
    return b;
}

QString unfixed(const char* data)
{
    return QString::fromUtf8(data, int(::strnlen(data, ConnectionRoster::NameSize)));
}

// Any account of the team can put something else in the roster's place: it is opened as every file beside a
// shared database is (no link, no blocking, a regular file of its own), and made usable by every account
// that may write the database.
int openRoster(const QString& databaseFile, ShareFiles::Beside how, int* code = nullptr,
               QString* why = nullptr)
{
    return ShareFiles::openBeside(ConnectionRoster::rosterFile(databaseFile), how,
                                  ConnectionRoster::realFile(databaseFile), code, why);
}

} // namespace

ConnectionRoster::~ConnectionRoster()
{
    release();
}

QString ConnectionRoster::realFile(const QString& databaseFile)
{
    const QString real = QFileInfo(databaseFile).canonicalFilePath();
    return real.isEmpty() ? databaseFile : real;
}

QString ConnectionRoster::rosterFile(const QString& databaseFile)
{
    const QString file = realFile(databaseFile);
    const QFileInfo fi(file);
    const QString suffix = fi.suffix();
    QString base = file;
    if (!suffix.isEmpty())
        base.chop(suffix.size() + 1);
    return base + ".ldb";
}

std::unique_ptr<ConnectionRoster> ConnectionRoster::join(const QString& databaseFile, const QString& machine,
                                                         const QString& user, Result* result, QString* error)
{
    auto fail = [&](Result r, const QString& why) -> std::unique_ptr<ConnectionRoster> {
        if (result)
            *result = r;
        if (error)
            *error = why;
        return nullptr;
    };
    std::unique_ptr<ConnectionRoster> roster(new ConnectionRoster);
    QString why;
    roster->m_fd = openRoster(databaseFile, ShareFiles::Beside::ReadWrite, nullptr, &why);
    if (roster->m_fd < 0)
        return fail(Result::Failed, why);
    if (!setLock(roster->m_fd, F_RDLCK, GateOffset, 1)) {
        // A file system without locks holds nobody out, and lets nobody see this copy either.
        if (errno != EAGAIN && errno != EACCES)
            return fail(Result::Failed,
                        QStringLiteral("'%1' cannot be locked: %2")
                            .arg(rosterFile(databaseFile), QString::fromLocal8Bit(std::strerror(errno))));
        return fail(Result::HeldExclusively, QStringLiteral("The database is held exclusively"));
    }

    const QByteArray entry = fixed(machine) + fixed(user);
    for (int i = 0; i < MaxEntries; ++i) {
        const off_t at = off_t(i) * EntrySize;
        // A free entry is one nobody holds: take it exclusively while writing, then share it.
        if (!setLock(roster->m_fd, F_WRLCK, at, EntrySize))
            continue;
        if (::pwrite(roster->m_fd, entry.constData(), EntrySize, at) != EntrySize) {
            const QString why =
                QStringLiteral("'%1' cannot be written: %2")
                    .arg(rosterFile(databaseFile), QString::fromLocal8Bit(std::strerror(errno)));
            setLock(roster->m_fd, F_UNLCK, at, EntrySize);
            return fail(Result::Failed, why);
        }
        setLock(roster->m_fd, F_RDLCK, at, EntrySize);
        roster->m_index = i;
        if (result)
            *result = Result::Taken;
        return roster;
    }
    return fail(Result::Failed, QStringLiteral("The roster has no free entry"));
}

std::unique_ptr<ConnectionRoster> ConnectionRoster::takeExclusive(const QString& databaseFile)
{
    std::unique_ptr<ConnectionRoster> roster(new ConnectionRoster);
    roster->m_fd = openRoster(databaseFile, ShareFiles::Beside::ReadWrite);
    if (roster->m_fd < 0)
        return nullptr;
    if (!setLock(roster->m_fd, F_WRLCK, GateOffset, 1))
        return nullptr;
    return roster;
}

bool ConnectionRoster::heldExclusively(const QString& databaseFile)
{
    const int fd = openRoster(databaseFile, ShareFiles::Beside::Read);
    if (fd < 0)
        return false;
    const bool held = lockedByOther(fd, F_RDLCK, GateOffset, 1);
    ::close(fd);
    return held;
}

QList<ConnectionRoster::Entry> ConnectionRoster::readEntries(const QString& databaseFile, int* errorCode,
                                                             QString* error)
{
    auto failed = [&](int code) {
        if (errorCode)
            *errorCode = code;
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(code));
    };
    if (errorCode)
        *errorCode = 0;
    QList<Entry> entries;
    int code = 0;
    const int fd = openRoster(databaseFile, ShareFiles::Beside::Read, &code);
    if (fd < 0) {
        if (code != ENOENT)
            failed(code);
        return entries;
    }
    char buf[EntrySize];
    for (int i = 0; i < MaxEntries; ++i) {
        const off_t at = off_t(i) * EntrySize;
        const ssize_t n = ::pread(fd, buf, EntrySize, at);
        if (n < 0)
            failed(errno);
        if (n != EntrySize)
            break;
        // Only a held entry belongs to a connected copy; the others are left by copies that ended.
        if (!lockedByOther(fd, F_WRLCK, at, EntrySize))
            continue;
        entries.append({unfixed(buf), unfixed(buf + NameSize)});
    }
    ::close(fd);
    return entries;
}

void ConnectionRoster::release()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing the description drops its locks
    m_fd = -1;
    m_index = -1;
}
