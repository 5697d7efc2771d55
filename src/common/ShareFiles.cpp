#include "common/ShareFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

ssize_t readSome(int fd, char* data, size_t size)
{
    for (;;) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

// Why the entry name of dir (shown as shown) could not be opened as a folder: a link is named as a link.
QString notAFolder(int dir, const QString& name, const QString& shown, int error)
{
    struct stat st
    {
    };
    if (::fstatat(dir, encoded(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode))
            return "'" + shown + "' is a link, not a folder: it is not followed";
        if (!S_ISDIR(st.st_mode))
            return "'" + shown + "' is a file, not a folder";
    }
    return "cannot open '" + shown + "': " + systemReason(error);
}

int openChildFolder(int dir, const QString& name)
{
    return ::openat(dir, encoded(name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Whether an entry of the folder st, owned by owner, may be renamed or replaced by anyone but root and the
// folder's owner. Group write stands for an access list's named users and groups too (its mask). In a sticky
// folder only root, the folder's owner and the entry's owner may do so: an entry of this account's own is
// safe there, one of another account is not.
bool othersMayReplace(const struct stat& folder, uid_t owner)
{
    if (!(folder.st_mode & (S_IWGRP | S_IWOTH)))
        return false;
    if (!(folder.st_mode & S_ISVTX))
        return true;
    return owner != 0 && owner != folder.st_uid && owner != ::geteuid();
}

// The folder's new entries made by a rename reach the disk: a power cut after this keeps the new file under
// its name. A file system that cannot sync a folder says so with EINVAL, and then has nothing to sync.
QString syncFolder(int dir)
{
    if (::fsync(dir) != 0 && errno != EINVAL)
        return systemReason(errno);
    return {};
}

// A folder of the installation is written by its owner only: every copy may run what it holds. Made in a
// set-group-id folder it takes its group (the system does) and keeps the bit, readable by that group; one
// made before with group or other write loses it (where this account may change it).
void ownerWritesOnly(int parent, int folder)
{
    struct stat up
    {
    };
    struct stat st
    {
    };
    if (::fstat(parent, &up) != 0 || ::fstat(folder, &st) != 0)
        return;
    mode_t mode = st.st_mode & 07777 & ~mode_t(S_IWGRP | S_IWOTH);
    if (up.st_mode & S_ISGID)
        mode |= S_IRGRP | S_IXGRP | S_ISGID;
    if (mode != (st.st_mode & 07777) && (st.st_uid == ::geteuid() || ::geteuid() == 0))
        (void)::fchmod(folder, mode);
}

QString temporaryName(const QString& name)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString out = "." + name + ".part-";
    for (int i = 0; i < 6; ++i)
        out += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))]);
    return out;
}

// writeBeside and the rename over name, all through the folder handle dir.
QString replaceAt(int dir, const QString& name, int fd, unsigned mode)
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0)
        return systemReason(errno);
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("not a regular file");
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    const qint64 size = at < 0 ? qint64(st.st_size) : qMax<qint64>(0, qint64(st.st_size) - at);
    QString made;
    QString why = ShareFiles::writeBeside(dir, name, fd, size, mode, &made);
    if (!why.isEmpty())
        return why;
    // rename replaces a link in the target's place, never what it points to.
    if (::renameat(dir, encoded(made).constData(), dir, encoded(name).constData()) != 0) {
        why = systemReason(errno);
        ::unlinkat(dir, encoded(made).constData(), 0);
        return why;
    }
    return syncFolder(dir);
}

// Removes the entry name of dir and all below it, through handles only.
bool removeAt(int dir, const QString& name)
{
    const QByteArray n = encoded(name);
    struct stat st
    {
    };
    if (::fstatat(dir, n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dir, n.constData(), 0) == 0 || errno == ENOENT;
    const int sub = openChildFolder(dir, name);
    if (sub < 0) {
        // Swapped for a link (or a file) since it was looked at: that entry goes, not what it points to.
        if (errno == ELOOP || errno == ENOTDIR)
            return ::unlinkat(dir, n.constData(), 0) == 0;
        return false;
    }
    QStringList names;
    const int listed = ::dup(sub);
    if (DIR* d = listed < 0 ? nullptr : ::fdopendir(listed)) {
        while (const dirent* e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names << QFile::decodeName(e->d_name);
        }
        ::closedir(d);
    } else if (listed >= 0) {
        ::close(listed);
    }
    bool ok = true;
    for (const QString& child : names)
        ok = removeAt(sub, child) && ok;
    ::close(sub);
    return ::unlinkat(dir, n.constData(), AT_REMOVEDIR) == 0 && ok;
}

} // namespace

bool ShareFiles::isLink(const QString& path)
{
    struct stat st
    {
    };
    return ::lstat(encoded(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

QString ShareFiles::linkBelow(const QString& root, const QString& path)
{
    const QString base = QDir::cleanPath(root);
    const QString clean = QDir::cleanPath(path);
    if (clean == base || !clean.startsWith(base + '/'))
        return {};
    QString at = base;
    for (const QString& part : clean.mid(base.size() + 1).split('/', Qt::SkipEmptyParts)) {
        at += '/' + part;
        if (isLink(at))
            return at;
    }
    return {};
}

int ShareFiles::openStart(const QString& folder, QString* why)
{
    const QString asked =
        QDir::cleanPath(QDir::isAbsolutePath(folder) ? folder : QDir::currentPath() + '/' + folder);
    const auto failed = [&](int error) {
        *why = "cannot open '" + asked + "': " + systemReason(error);
        errno = error;
        return -1;
    };
    QString path = asked;
    int links = 0;
    for (;;) {
        int at = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (at < 0)
            return failed(errno);
        QString reached = QStringLiteral("/");
        const QStringList parts = path.split('/', Qt::SkipEmptyParts);
        bool followed = false;
        for (qsizetype i = 0; i < parts.size() && !followed; ++i) {
            // O_PATH: the entry itself, a link included, so that its owner and kind are the ones used.
            const int entry = ::openat(at, encoded(parts[i]).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
            struct stat up
            {
            };
            struct stat st
            {
            };
            if (entry < 0 || ::fstat(at, &up) != 0 || ::fstat(entry, &st) != 0) {
                const int error = errno;
                if (entry >= 0)
                    ::close(entry);
                ::close(at);
                return failed(error);
            }
            ::close(at);
            if (othersMayReplace(up, st.st_uid)) {
                ::close(entry);
                *why = "'" + reached +
                       "' may be written by others than root and its owner: nothing below it is used";
                errno = EPERM;
                return -1;
            }
            const QString here = reached.endsWith('/') ? reached + parts[i] : reached + '/' + parts[i];
            if (S_ISLNK(st.st_mode)) {
                // Set by root or the folder's owner: followed, and the walk starts again from / on its
                // target.
                QByteArray target(PATH_MAX, Qt::Uninitialized);
                const ssize_t n = ::readlinkat(entry, "", target.data(), size_t(target.size()));
                ::close(entry);
                if (n < 0)
                    return failed(errno);
                if (++links > 40 || n >= target.size())
                    return failed(ELOOP);
                const QString to = QFile::decodeName(target.left(n));
                const QString rest = parts.mid(i + 1).join('/');
                path = QDir::cleanPath((to.startsWith('/') ? to : reached + '/' + to) + '/' + rest);
                followed = true;
            } else if (!S_ISDIR(st.st_mode)) {
                ::close(entry);
                return failed(ENOTDIR);
            } else {
                at = entry;
                reached = here;
            }
        }
        if (followed)
            continue;
        const int fd = ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int error = errno;
        ::close(at);
        return fd < 0 ? failed(error) : fd;
    }
}

int ShareFiles::openFolder(const QString& root, const QString& folder, QString* why, bool create)
{
    const QString base = QDir::cleanPath(root);
    const QString clean = QDir::cleanPath(folder);
    const QString prefix = base.endsWith('/') ? base : base + '/';
    if (clean != base && !clean.startsWith(prefix)) {
        *why = "'" + folder + "' is not below '" + root + "'";
        return -1;
    }
    int fd = openStart(base, why);
    if (fd < 0)
        return -1;
    QString at = base;
    for (const QString& part : clean.mid(prefix.size()).split('/', Qt::SkipEmptyParts)) {
        at = at.endsWith('/') ? at + part : at + '/' + part;
        int next = openChildFolder(fd, part);
        if (next < 0 && errno == ENOENT && create) {
            // mkdirat never follows a link in the last place, and the places above are open handles.
            if (::mkdirat(fd, encoded(part).constData(), 0777) != 0 && errno != EEXIST) {
                *why = "cannot create '" + at + "': " + systemReason(errno);
                ::close(fd);
                return -1;
            }
            next = openChildFolder(fd, part);
        }
        if (next >= 0 && create)
            ownerWritesOnly(fd, next);
        if (next < 0) {
            *why = notAFolder(fd, part, at, errno);
            ::close(fd);
            return -1;
        }
        ::close(fd);
        fd = next;
    }
    return fd;
}

QString ShareFiles::makeFolder(const QString& root, const QString& folder)
{
    if (QDir::cleanPath(root) == QDir::cleanPath(folder))
        return {};
    QString why;
    const int fd = openFolder(root, folder, &why, true);
    if (fd >= 0)
        ::close(fd);
    return why;
}

int ShareFiles::openRegularAt(int dir, const QString& name, QString* why, bool singleName)
{
    const int fd =
        ::openat(dir, encoded(name).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *why = systemReason(errno); // a link gives ELOOP
        return -1;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *why = QStringLiteral("not a regular file");
        return -1;
    }
    if (singleName && st.st_nlink != 1) {
        ::close(fd);
        *why = QStringLiteral("a file with other names (a hard link)");
        return -1;
    }
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        *why = systemReason(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

int ShareFiles::openRegular(const QString& path, QString* why, bool singleName)
{
    return openRegularAt(AT_FDCWD, path, why, singleName);
}

unsigned ShareFiles::modeIn(int dir, unsigned mode)
{
    unsigned bits = mode & 0777;
    struct stat st
    {
    };
    if (::fstat(dir, &st) == 0 && (st.st_mode & S_ISGID))
        bits |= S_IRGRP | S_IWGRP;
    if (mode & OwnerWritesOnly)
        bits &= ~unsigned(S_IWGRP | S_IWOTH);
    return bits;
}

QString ShareFiles::writeBeside(int dir, const QString& name, int fd, qint64 size, unsigned mode,
                                QString* made)
{
    QString temporary;
    int out = -1;
    // O_EXCL: a link planted under the new name is never followed.
    for (int attempt = 0; out < 0 && attempt < 100; ++attempt) {
        temporary = temporaryName(name);
        out = ::openat(dir, encoded(temporary).constData(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0 && errno != EEXIST)
            break;
    }
    if (out < 0)
        return "cannot write a new file beside '" + name + "': " + systemReason(errno);
    QString why;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (qint64 left = size; left > 0 && why.isEmpty();) {
        const ssize_t n = readSome(fd, buffer.data(), size_t(qMin<qint64>(left, buffer.size())));
        if (n < 0)
            why = systemReason(errno);
        else if (n == 0)
            why = QStringLiteral("the file was cut short while it was copied");
        else if (!writeAll(out, buffer.constData(), n))
            why = systemReason(errno);
        else
            left -= n;
    }
    if (why.isEmpty()) {
        char more = 0;
        const ssize_t n = readSome(fd, &more, 1);
        if (n < 0)
            why = systemReason(errno);
        else if (n > 0)
            why = QStringLiteral("the file grew while it was copied");
    }
    if (why.isEmpty()) {
        struct stat folder
        {
        };
        // The set-group-id folder's group, even where the system left the creator's.
        if (::fstat(dir, &folder) == 0 && (folder.st_mode & S_ISGID))
            (void)::fchown(out, uid_t(-1), folder.st_gid);
        if (::fchmod(out, mode_t(modeIn(dir, mode))) != 0 || ::fsync(out) != 0)
            why = systemReason(errno);
    }
    if (::close(out) != 0 && why.isEmpty())
        why = systemReason(errno);
    if (!why.isEmpty()) {
        ::unlinkat(dir, encoded(temporary).constData(), 0);
        return why;
    }
    *made = temporary;
    return {};
}

QString ShareFiles::replaceFrom(int fd, const QString& target, unsigned mode)
{
    const QFileInfo info(target);
    QString why;
    const int dir = openStart(info.absolutePath(), &why);
    if (dir < 0)
        return why;
    why = replaceAt(dir, info.fileName(), fd, mode);
    ::close(dir);
    return why;
}

QString ShareFiles::copyFile(const QString& from, const QString& to, bool singleName)
{
    QString why;
    const int fd = openRegular(from, &why, singleName);
    if (fd < 0)
        return why;
    struct stat st
    {
    };
    const unsigned mode = ::fstat(fd, &st) == 0 ? unsigned(st.st_mode) : 0644u;
    why = replaceFrom(fd, to, mode | S_IRUSR | S_IWUSR);
    ::close(fd);
    return why;
}

namespace {

// Copies from into to below root, the new file taking from's mode plus extra (OwnerWritesOnly among them).
QString copyBelowWith(const QString& root, const QString& from, const QString& to, unsigned extra)
{
    const QFileInfo info(to);
    QString why;
    const int dir = ShareFiles::openFolder(root, info.absolutePath(), &why);
    if (dir < 0)
        return why;
    const int fd = ShareFiles::openRegular(from, &why);
    if (fd >= 0) {
        struct stat st
        {
        };
        const unsigned mode = ::fstat(fd, &st) == 0 ? unsigned(st.st_mode) : 0644u;
        why = replaceAt(dir, info.fileName(), fd, mode | S_IRUSR | S_IWUSR | extra);
        ::close(fd);
    }
    ::close(dir);
    return why;
}

} // namespace

QString ShareFiles::copyBelow(const QString& root, const QString& from, const QString& to)
{
    return copyBelowWith(root, from, to, 0);
}

QString ShareFiles::copyProgramBelow(const QString& root, const QString& from, const QString& to)
{
    return copyBelowWith(root, from, to, OwnerWritesOnly);
}

QString ShareFiles::programFileRefusal(int fd, int folder)
{
    struct stat file
    {
    };
    struct stat dir
    {
    };
    if (::fstat(fd, &file) != 0 || ::fstat(folder, &dir) != 0)
        return systemReason(errno);
    if (file.st_uid != 0 && file.st_uid != dir.st_uid)
        return QStringLiteral("it belongs to account %1, not to the installation's owner (%2) or root")
            .arg(file.st_uid)
            .arg(dir.st_uid);
    if (file.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("others may write it (mode %1)").arg(file.st_mode & 07777, 4, 8, QChar('0'));
    return {};
}

qint64 ShareFiles::sizeOf(const QString& path)
{
    struct stat st
    {
    };
    return ::lstat(encoded(path).constData(), &st) == 0 && S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
}

bool ShareFiles::removeTreeAt(int dir, const QString& name)
{
    return removeAt(dir, name);
}

bool ShareFiles::removeTree(const QString& path)
{
    const QFileInfo info(QDir::cleanPath(path));
    if (info.fileName().isEmpty())
        return false;
    QString why;
    const int dir = openStart(info.absolutePath(), &why);
    if (dir < 0)
        return errno == ENOENT;
    const bool ok = removeAt(dir, info.fileName());
    ::close(dir);
    return ok;
}

qint64 ShareFiles::freeSpace(const QString& folder)
{
    QStorageInfo storage(folder);
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

bool ShareFiles::isProgramFile(const QString& name, const QString& exeName, bool withDatabase)
{
    static const QRegularExpression kinds(QStringLiteral("\\.(exe|dll|jpg|cnt|hlp|chm)$|\\.so(\\.\\d+)*$"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (name.endsWith(QStringLiteral("DB.mdb"), Qt::CaseInsensitive))
        return withDatabase;
    return name == exeName || kinds.match(name).hasMatch();
}

// ---- Files every copy opens beside a shared database ----

namespace {

QString refusedEntry(const QString& path, const QString& kind)
{
    return QStringLiteral("'%1' is %2, not a file of its own: it is not used").arg(path, kind);
}

} // namespace

int ShareFiles::openBeside(const QString& path, Beside how, const QString& database, int* errorCode,
                           QString* why)
{
    const QFileInfo info(path);
    const int dir = ::open(encoded(info.absolutePath()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        const int code = errno;
        if (errorCode)
            *errorCode = code;
        if (why)
            *why = QStringLiteral("'%1': %2").arg(path, systemReason(code));
        return -1;
    }
    struct stat db
    {
    };
    const bool known = !database.isEmpty() && ::stat(encoded(database).constData(), &db) == 0;
    const int fd = openBesideAt(dir, info.fileName(), how, known ? &db : nullptr, path, errorCode, why);
    ::close(dir);
    return fd;
}

int ShareFiles::openBesideAt(int dir, const QString& name, Beside how, const struct stat* database,
                             const QString& path, int* errorCode, QString* why)
{
    const auto refuse = [&](int code, const QString& text) {
        if (errorCode)
            *errorCode = code;
        if (why)
            *why = text;
        return -1;
    };
    if (name.isEmpty() || name.contains(u'/') || name == QLatin1String(".") || name == QLatin1String(".."))
        return refuse(EINVAL, refusedEntry(path, QStringLiteral("not a file name")));
    const int flags = how == Beside::Read ? O_RDONLY : O_RDWR | O_CREAT;
    // O_NOFOLLOW: a link in the last place, dangling or not, is refused (ELOOP), never created through.
    const int fd =
        ::openat(dir, encoded(name).constData(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) {
        const int code = errno;
        if (code == ELOOP)
            return refuse(code, refusedEntry(path, QStringLiteral("a link")));
        if (code == EISDIR)
            return refuse(code, refusedEntry(path, QStringLiteral("a folder")));
        return refuse(code, QStringLiteral("'%1': %2").arg(path, systemReason(code)));
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) {
        const int code = errno;
        ::close(fd);
        return refuse(code, QStringLiteral("'%1': %2").arg(path, systemReason(code)));
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ::close(fd);
        return refuse(ShareFiles::entryError(st), refusedEntry(path, ShareFiles::entryKind(st)));
    }
    if (how == Beside::ReadWrite && st.st_uid == ::geteuid() && database) {
        mode_t add = 0;
        if (database->st_mode & S_IWGRP)
            add |= S_IRGRP | S_IWGRP;
        if (database->st_mode & S_IWOTH)
            add |= S_IROTH | S_IWOTH;
        // Only where this account is in that group; the mode is set on the open file, never by name.
        if ((database->st_mode & S_IWGRP) && st.st_gid != database->st_gid)
            (void)!::fchown(fd, uid_t(-1), database->st_gid);
        // A set-group-id folder the team writes gave the file the team's group: the team writes it too.
        struct stat folder
        {
        };
        if (::fstat(dir, &folder) == 0 && (folder.st_mode & S_ISGID) && (folder.st_mode & S_IWGRP) &&
            folder.st_gid == st.st_gid)
            add |= S_IRGRP | S_IWGRP;
        if ((st.st_mode & add) != add)
            (void)!::fchmod(fd, (st.st_mode & 0777) | add);
    }
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int code = errno;
        ::close(fd);
        return refuse(code, QStringLiteral("'%1': %2").arg(path, systemReason(code)));
    }
    return fd;
}

QString ShareFiles::checkBeside(const QString& path)
{
    struct stat st
    {
    };
    if (::lstat(encoded(path).constData(), &st) != 0)
        return errno == ENOENT ? QString() : QStringLiteral("'%1': %2").arg(path, systemReason(errno));
    // No name left: another copy removed it (its journal, at a commit) between the look-up and the look.
    if (S_ISREG(st.st_mode) && st.st_nlink <= 1)
        return {};
    return refusedEntry(path, ShareFiles::entryKind(st));
}

QString ShareFiles::entryKind(const struct stat& st)
{
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("a link");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("a pipe");
    if (S_ISSOCK(st.st_mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return QStringLiteral("a device");
    if (S_ISREG(st.st_mode) && st.st_nlink != 1)
        return QStringLiteral("a file with other names (a hard link)");
    return QStringLiteral("not a regular file");
}

int ShareFiles::entryError(const struct stat& st)
{
    if (S_ISLNK(st.st_mode))
        return ELOOP;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (S_ISREG(st.st_mode))
        return EMLINK;
    return EINVAL;
}

bool ShareFiles::writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}
