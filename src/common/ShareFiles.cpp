#include "common/ShareFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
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

QString ShareFiles::makeFolder(const QString& root, const QString& folder)
{
    const QString base = QDir::cleanPath(root);
    const QString clean = QDir::cleanPath(folder);
    if (clean == base)
        return {};
    if (!clean.startsWith(base + '/'))
        return "'" + folder + "' is not below '" + root + "'";
    QString at = base;
    for (const QString& part : clean.mid(base.size() + 1).split('/', Qt::SkipEmptyParts)) {
        at += '/' + part;
        struct stat st
        {
        };
        if (::lstat(encoded(at).constData(), &st) == 0) {
            if (S_ISLNK(st.st_mode))
                return "'" + at + "' is a link, not a folder: it is not followed";
            if (!S_ISDIR(st.st_mode))
                return "'" + at + "' is a file, not a folder";
            continue;
        }
        // mkdir never follows a link in the last place, and the places above were checked.
        if (::mkdir(encoded(at).constData(), 0777) != 0 && errno != EEXIST)
            return "cannot create '" + at + "': " + systemReason(errno);
        if (isLink(at))
            return "'" + at + "' is a link, not a folder: it is not followed";
    }
    return {};
}

int ShareFiles::openRegular(const QString& path, QString* why, bool singleName)
{
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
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

QString ShareFiles::replaceFrom(int fd, const QString& target, unsigned mode)
{
    const QFileInfo info(target);
    QByteArray temporary = encoded(info.absolutePath() + "/." + info.fileName() + ".part-XXXXXX");
    // mkstemp creates the file itself (O_EXCL): a link planted under the new name is never followed.
    const int out = ::mkstemp(temporary.data());
    if (out < 0)
        return "cannot write in '" + info.absolutePath() + "': " + systemReason(errno);
    QString why;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = systemReason(errno);
            break;
        }
        if (n == 0)
            break;
        if (!writeAll(out, buffer.constData(), n)) {
            why = systemReason(errno);
            break;
        }
    }
    if (why.isEmpty() && (::fchmod(out, mode_t(mode & 0777)) != 0 || ::fsync(out) != 0))
        why = systemReason(errno);
    if (::close(out) != 0 && why.isEmpty())
        why = systemReason(errno);
    // rename(2) replaces a link in the target's place, never what it points to.
    if (why.isEmpty() && std::rename(temporary.constData(), encoded(target).constData()) != 0)
        why = systemReason(errno);
    if (!why.isEmpty())
        ::unlink(temporary.constData());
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

qint64 ShareFiles::sizeOf(const QString& path)
{
    struct stat st
    {
    };
    return ::lstat(encoded(path).constData(), &st) == 0 && S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
}

bool ShareFiles::removeTree(const QString& path)
{
    struct stat st
    {
    };
    if (::lstat(encoded(path).constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(encoded(path).constData()) == 0;
    bool ok = true;
    const QStringList names =
        QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        ok = removeTree(path + '/' + name) && ok;
    return ::rmdir(encoded(path).constData()) == 0 && ok;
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

// What an entry that is not a regular file of one name is, for the message that names it.
QString kindOf(const struct stat& st)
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

int errorOfKind(const struct stat& st)
{
    if (S_ISLNK(st.st_mode))
        return ELOOP;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (S_ISREG(st.st_mode))
        return EMLINK;
    return EINVAL;
}

QString refusedEntry(const QString& path, const QString& kind)
{
    return QStringLiteral("'%1' is %2, not a file of its own: it is not used").arg(path, kind);
}

} // namespace

int ShareFiles::openBeside(const QString& path, Beside how, const QString& database, int* errorCode,
                           QString* why)
{
    const auto refuse = [&](int code, const QString& text) {
        if (errorCode)
            *errorCode = code;
        if (why)
            *why = text;
        return -1;
    };
    const int flags = how == Beside::Read ? O_RDONLY : O_RDWR | O_CREAT;
    // O_NOFOLLOW: a link in the last place, dangling or not, is refused (ELOOP), never created through.
    const int fd = ::open(encoded(path).constData(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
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
        return refuse(errorOfKind(st), refusedEntry(path, kindOf(st)));
    }
    struct stat db
    {
    };
    if (how == Beside::ReadWrite && st.st_uid == ::geteuid() && !database.isEmpty() &&
        ::stat(encoded(database).constData(), &db) == 0) {
        mode_t add = 0;
        if (db.st_mode & S_IWGRP)
            add |= S_IRGRP | S_IWGRP;
        if (db.st_mode & S_IWOTH)
            add |= S_IROTH | S_IWOTH;
        // Only where this account is in that group; the mode is set on the open file, never by name.
        if ((db.st_mode & S_IWGRP) && st.st_gid != db.st_gid)
            (void)!::fchown(fd, uid_t(-1), db.st_gid);
        // A set-group-id folder the team writes gave the file the team's group: the team writes it too.
        struct stat folder
        {
        };
        if (::stat(encoded(QFileInfo(path).absolutePath()).constData(), &folder) == 0 &&
            (folder.st_mode & S_ISGID) && (folder.st_mode & S_IWGRP) && folder.st_gid == st.st_gid)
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
    if (S_ISREG(st.st_mode) && st.st_nlink == 1)
        return {};
    return refusedEntry(path, kindOf(st));
}
