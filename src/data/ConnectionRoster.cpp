#include "data/ConnectionRoster.h"

#include "common/ShareFiles.h"
#include "data/DatabaseFolder.h"
#include "data/modDatabase.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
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

QByteArray fixed(QByteArray bytes)
{
    bytes.truncate(ConnectionRoster::NameSize);
    bytes.append(QByteArray(ConnectionRoster::NameSize - bytes.size(), '\0'));
    return bytes;
}

QByteArray fixed(const QString& text)
{
    return fixed(text.toUtf8());
}

QString unfixed(const char* data)
{
    return QString::fromUtf8(data, int(::strnlen(data, ConnectionRoster::NameSize)));
}

// A machine's identity sits at the end of a name field, after the name's NUL: a tag byte, then its bytes.
constexpr int IdAt = ConnectionRoster::NameSize - ConnectionRoster::MachineIdSize;
constexpr int TagAt = IdAt - 1;
constexpr char IdTag = char(0xB1);
// The longest name (in bytes) that leaves the room: its NUL comes before the tag.
constexpr int RoomyName = TagAt - 1;

int nameLength(const QByteArray& field)
{
    return int(::strnlen(field.constData(), ConnectionRoster::NameSize));
}

// The first bytes of a text that hold whole characters only.
QByteArray cutUtf8(const QString& text, int bytes)
{
    const QByteArray b = text.toUtf8();
    if (b.size() <= bytes)
        return b;
    int n = bytes;
    while (n > 0 && (uchar(b.at(n)) & 0xC0) == 0x80)
        --n;
    return b.left(n);
}

// Both names as an older copy writes them (cut to their field, NUL padded), and the identity where a
// name leaves room for it: the user's field first, else the machine's. Where neither does, the user's
// name is cut to make room, since an older copy tells machines apart by the machine's name.
QByteArray encodeEntry(const QString& machine, const QString& user, const QByteArray& machineId)
{
    QByteArray m = fixed(machine);
    QByteArray u = fixed(user);
    if (machineId.size() == ConnectionRoster::MachineIdSize) {
        QByteArray* field = &u;
        if (nameLength(u) > RoomyName) {
            if (nameLength(m) <= RoomyName)
                field = &m;
            else
                u = fixed(cutUtf8(user, RoomyName));
        }
        (*field)[TagAt] = IdTag;
        field->replace(IdAt, ConnectionRoster::MachineIdSize, machineId);
    }
    return m + u;
}

ConnectionRoster::Entry decodeEntry(const char* data)
{
    using R = ConnectionRoster;
    R::Entry e{unfixed(data), unfixed(data + R::NameSize), {}};
    for (const char* field : {data + R::NameSize, data})
        if (int(::strnlen(field, R::NameSize)) <= RoomyName && field[TagAt] == IdTag) {
            e.machineId = QByteArray(field + IdAt, R::MachineIdSize);
            break;
        }
    return e;
}

bool blank(const char* data, int size)
{
    return std::all_of(data, data + size, [](char c) { return c == 0; });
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

// The held entries of the roster opened as fd (closed here); a roster that could not be opened (openCode)
// has none, and is an error unless it is missing.
QList<ConnectionRoster::Entry> entriesOf(int fd, int openCode, int* errorCode, QString* error)
{
    if (errorCode)
        *errorCode = 0;
    if (fd < 0) {
        if (openCode != ENOENT) {
            if (errorCode)
                *errorCode = openCode;
            if (error)
                *error = QString::fromLocal8Bit(std::strerror(openCode));
        }
        return {};
    }
    QList<ConnectionRoster::Entry> entries;
    char buf[ConnectionRoster::EntrySize];
    for (int i = 0; i < ConnectionRoster::MaxEntries; ++i) {
        const off_t at = off_t(i) * ConnectionRoster::EntrySize;
        const ssize_t n = ::pread(fd, buf, ConnectionRoster::EntrySize, at);
        if (n < 0) {
            if (errorCode)
                *errorCode = errno;
            if (error)
                *error = QString::fromLocal8Bit(std::strerror(errno));
        }
        if (n != ConnectionRoster::EntrySize)
            break;
        // Only a held entry belongs to a connected copy; the others are left by copies that ended.
        if (!lockedByOther(fd, F_WRLCK, at, ConnectionRoster::EntrySize))
            continue;
        entries.append(decodeEntry(buf));
    }
    ::close(fd);
    return entries;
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

QString ConnectionRoster::rosterName(const QString& databaseName)
{
    const QString suffix = QFileInfo(databaseName).suffix();
    QString base = databaseName;
    if (!suffix.isEmpty())
        base.chop(suffix.size() + 1);
    return base + ".ldb";
}

QString ConnectionRoster::rosterFile(const QString& databaseFile)
{
    const QFileInfo fi(realFile(databaseFile));
    return fi.absolutePath() + u'/' + rosterName(fi.fileName());
}

QByteArray ConnectionRoster::thisMachineId()
{
    static const QByteArray id = [] {
        QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray();
        const QByteArray bytes = QByteArray::fromHex(f.readAll().trimmed().replace('-', ""));
        return bytes.size() == MachineIdSize && !blank(bytes.constData(), MachineIdSize) ? bytes
                                                                                         : QByteArray();
    }();
    return id;
}

bool ConnectionRoster::sameMachine(const Entry& entry, const QByteArray& thisMachineId)
{
    // Without an identity on both sides nothing says it is this machine: a name, cut or whole, is shared
    // by machines cloned from one image as by an older copy on this one, and taking another machine for
    // this one puts the file in the log under a copy that cannot share it. The other way round costs the
    // log only.
    return thisMachineId.size() == MachineIdSize && entry.machineId == thisMachineId;
}

std::unique_ptr<ConnectionRoster> ConnectionRoster::join(const QString& databaseFile, const QString& machine,
                                                         const QString& user, Result* result, QString* error,
                                                         const QByteArray& machineId)
{
    QString why;
    const int fd = openRoster(databaseFile, ShareFiles::Beside::ReadWrite, nullptr, &why);
    const QString shown = rosterFile(databaseFile);
    const bool blind = fd >= 0 && !modDatabase::locksReachEveryCopy(modDatabase::fileSystemType(fd, shown));
    return takeEntry(fd, why, blind, shown, machine, user, machineId, result, error);
}

std::unique_ptr<ConnectionRoster> ConnectionRoster::join(const DatabaseFolder& folder, const QString& machine,
                                                         const QString& user, const QByteArray& machineId,
                                                         Result* result, QString* error)
{
    const QString name = rosterName(folder.name());
    QString why;
    const int fd = folder.openBeside(name, ShareFiles::Beside::ReadWrite, nullptr, &why);
    // A copy that reached the file through a share does not share this machine's view of it either (the
    // share's client keeps its own cache and maps its own log index): no copy takes it for this machine,
    // whatever route that copy took.
    const bool local = modDatabase::isLocalFileSystemType(folder.fileSystemType());
    return takeEntry(fd, why, !folder.locksReachEveryCopy(), folder.folderPath() + u'/' + name, machine, user,
                     local ? machineId : QByteArray(), result, error);
}

std::unique_ptr<ConnectionRoster> ConnectionRoster::takeEntry(int fd, const QString& refused, bool blind,
                                                              const QString& shown, const QString& machine,
                                                              const QString& user,
                                                              const QByteArray& machineId, Result* result,
                                                              QString* error)
{
    auto fail = [&](Result r, const QString& why) -> std::unique_ptr<ConnectionRoster> {
        if (result)
            *result = r;
        if (error)
            *error = why;
        return nullptr;
    };
    if (fd < 0)
        return fail(Result::Failed, refused);
    std::unique_ptr<ConnectionRoster> roster(new ConnectionRoster);
    roster->m_fd = fd;
    if (!setLock(roster->m_fd, F_RDLCK, GateOffset, 1)) {
        // A file system without locks holds nobody out, and lets nobody see this copy either.
        if (errno != EAGAIN && errno != EACCES)
            return fail(Result::Failed, QStringLiteral("'%1' cannot be locked: %2")
                                            .arg(shown, QString::fromLocal8Bit(std::strerror(errno))));
        return fail(Result::HeldExclusively, QStringLiteral("The database is held exclusively"));
    }
    roster->m_blank = blind;

    // Such a copy does not share this machine's view of the file either (a FUSE mount keeps its own
    // cache): it writes no identity and counts as another machine for every copy that sees it.
    const QByteArray entry = encodeEntry(machine, user, roster->m_blank ? QByteArray() : machineId);
    char now[EntrySize];
    // Where locks may not reach this copy, an entry that holds anything may be held by a copy it cannot
    // see: only an entry nobody wrote, or one past the end, is free.
    const auto unwritten = [&](off_t at) {
        const ssize_t n = ::pread(roster->m_fd, now, EntrySize, at);
        return n == 0 || (n == EntrySize && blank(now, EntrySize));
    };
    for (int i = 0; i < MaxEntries; ++i) {
        const off_t at = off_t(i) * EntrySize;
        if (roster->m_blank && !unwritten(at))
            continue;
        // A free entry is one nobody holds: take it exclusively while writing, then share it.
        if (!setLock(roster->m_fd, F_WRLCK, at, EntrySize))
            continue;
        if (roster->m_blank && !unwritten(at)) {
            setLock(roster->m_fd, F_UNLCK, at, EntrySize);
            continue;
        }
        if (::pwrite(roster->m_fd, entry.constData(), EntrySize, at) != EntrySize) {
            const QString why = QStringLiteral("'%1' cannot be written: %2")
                                    .arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
            setLock(roster->m_fd, F_UNLCK, at, EntrySize);
            return fail(Result::Failed, why);
        }
        setLock(roster->m_fd, F_RDLCK, at, EntrySize);
        roster->m_index = i;
        roster->m_entry = entry;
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
    int code = 0;
    const int fd = openRoster(databaseFile, ShareFiles::Beside::Read, &code);
    return entriesOf(fd, code, errorCode, error);
}

QList<ConnectionRoster::Entry> ConnectionRoster::readEntries(const DatabaseFolder& folder, int* errorCode,
                                                             QString* error)
{
    int code = 0;
    const int fd = folder.openBeside(rosterName(folder.name()), ShareFiles::Beside::Read, &code, nullptr);
    return entriesOf(fd, code, errorCode, error);
}

void ConnectionRoster::release()
{
    if (m_fd >= 0 && m_blank && m_index >= 0) {
        // Blanked while still this copy's own, so that the next copy that cannot see locks may take it.
        QByteArray now(EntrySize, '\0');
        const off_t at = off_t(m_index) * EntrySize;
        if (::pread(m_fd, now.data(), EntrySize, at) == EntrySize && now == m_entry)
            (void)!::pwrite(m_fd, QByteArray(EntrySize, '\0').constData(), EntrySize, at);
    }
    if (m_fd >= 0)
        ::close(m_fd); // closing the description drops its locks
    m_fd = -1;
    m_index = -1;
}
