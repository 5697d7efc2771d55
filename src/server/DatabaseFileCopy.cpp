#include "server/DatabaseFileCopy.h"

#include "common/AppError.h"
#include "common/ShareFiles.h"
#include "data/JetFunctions.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int ErrCompact = 3049;
constexpr char HeldFolderVfs[] = "marvolan-held-folder";
constexpr char HeldPrefix[] = "/proc/self/fd/";

std::function<void(DatabaseFileCopy::Step)> s_stepHook;

void reached(DatabaseFileCopy::Step step)
{
    if (s_stepHook)
        s_stepHook(step);
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

sqlite3_vfs* s_unix = nullptr;

// The unix VFS turns every link of a name into the path it reads, /proc/self/fd/<n> too: the folder's name
// at that moment, which another account may swap for a link before the file is opened. A name through a
// handle this process holds is kept as it is, so that the system resolves it through the handle.
int heldFullPathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    if (std::strncmp(name, HeldPrefix, sizeof(HeldPrefix) - 1) != 0)
        return s_unix->xFullPathname(s_unix, name, size, out);
    const size_t length = std::strlen(name);
    if (length >= size_t(size))
        return SQLITE_CANTOPEN;
    std::memcpy(out, name, length + 1);
    return SQLITE_OK;
}

// The unix VFS with names under /proc/self/fd kept as given; registered once, never the default.
bool heldFolderVfs()
{
    static const bool registered = [] {
        s_unix = sqlite3_vfs_find("unix");
        if (!s_unix)
            return false;
        static sqlite3_vfs held = *s_unix;
        held.pNext = nullptr;
        held.zName = HeldFolderVfs;
        held.xFullPathname = heldFullPathname;
        return sqlite3_vfs_register(&held, 0) == SQLITE_OK;
    }();
    return registered;
}

// The engine's name of the entry name of the folder handle folder, as a URI that picks the VFS above.
QString heldName(int folder, const char* name)
{
    return QStringLiteral("file:%1%2/%3?vfs=%4")
        .arg(QLatin1String(HeldPrefix))
        .arg(folder)
        .arg(QLatin1String(name), QLatin1String(HeldFolderVfs));
}

QString vacuumInto(const QString& source, const QString& destination)
{
    if (!heldFolderVfs())
        return QStringLiteral("the engine's file layer could not be set up");
    const QString name = "file-copy-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(source);
        // Read-only: a missing source must fail, never be created empty. URIs: the names through the
        // private folder's handle pick their VFS; every other source is an absolute path.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
        if (!db.open()) {
            error = db.lastError().text();
        } else if (!JetFunctions::registerOn(db)) {
            // The copy rebuilds every index: in the order the program reads them, or not at all.
            error = QStringLiteral("the database functions could not be set up");
            db.close();
        } else {
            QSqlQuery q(db);
            if (!q.prepare(QStringLiteral("VACUUM INTO ?"))) {
                error = q.lastError().text();
            } else {
                q.addBindValue(destination);
                if (!q.exec())
                    error = q.lastError().text();
            }
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

// A folder of mode 0700 made fresh in the folder handle dir: nobody else can put anything in it or read the
// copy written there. -1 and why.
int makePrivateFolder(int dir, const QString& base, QString* name, QString* why)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString candidate = "." + base + ".copy-";
        for (int i = 0; i < 8; ++i)
            candidate += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))]);
        const QByteArray n = QFile::encodeName(candidate);
        if (::mkdirat(dir, n.constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            *why = "cannot make a folder beside it: " + systemReason(errno);
            return -1;
        }
        const int fd = ::openat(dir, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st
        {
        };
        if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || ::fchmod(fd, 0700) != 0) {
            *why = "the folder '" + candidate + "' was taken away while it was made";
            if (fd >= 0)
                ::close(fd);
            return -1;
        }
        *name = candidate;
        return fd;
    }
    *why = QStringLiteral("cannot make a folder beside it");
    return -1;
}

// Empties the private folder own through its handle, then removes it from dir when it still stands there
// under its name: one another account renamed stays where it was put, empty, and whatever took its name is
// left alone.
void removePrivateFolder(int dir, int own, const QString& name)
{
    QStringList entries;
    const int listed = ::dup(own);
    if (DIR* d = listed < 0 ? nullptr : ::fdopendir(listed)) {
        while (const dirent* e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                entries << QFile::decodeName(e->d_name);
        }
        ::closedir(d);
    } else if (listed >= 0) {
        ::close(listed);
    }
    for (const QString& entry : entries)
        ShareFiles::removeTreeAt(own, entry);
    struct stat mine
    {
    };
    struct stat now
    {
    };
    if (::fstat(own, &mine) == 0 &&
        ::fstatat(dir, QFile::encodeName(name).constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_ino == mine.st_ino && now.st_dev == mine.st_dev)
        ::unlinkat(dir, QFile::encodeName(name).constData(), AT_REMOVEDIR);
}

} // namespace

void DatabaseFileCopy::setStepHook(std::function<void(Step)> hook)
{
    s_stepHook = std::move(hook);
}

void DatabaseFileCopy::copy(const QString& source, const QString& destination, Existing existing)
{
    auto fail = [&](const QString& why) {
        throw AppError(ErrCompact,
                       "Cannot copy the database '" + source + "' to '" + destination + "': " + why);
    };
    if (!QFileInfo(source).isFile())
        fail(QStringLiteral("the file does not exist"));
    const QFileInfo target(destination);
    const QString folder = target.absolutePath();
    const QString fileName = target.fileName();
    const QByteArray targetName = QFile::encodeName(fileName);
    // The name the engine writes in the private folder: fixed, so that nothing of it needs quoting.
    static const char copyName[] = "copy";
    QString why;
    const int dir = ShareFiles::openStart(folder, &why);
    if (dir < 0)
        fail(why);
    QString privateName;
    const int own = makePrivateFolder(dir, fileName, &privateName, &why);
    if (own < 0) {
        ::close(dir);
        fail(why);
    }
    // A source in the same folder (the backup the compaction reads) is read through a second name in the
    // private folder, checked there: a link swapped in for it afterwards is never followed.
    QString readFrom = QFileInfo(source).absoluteFilePath();
    const QFileInfo from(source);
    if (from.absolutePath() == folder) {
        const QByteArray sourceName = QFile::encodeName(from.fileName());
        struct stat st
        {
        };
        if (::linkat(dir, sourceName.constData(), own, "source", 0) != 0)
            why = systemReason(errno);
        else if (::fstatat(own, "source", &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
                 st.st_nlink != 2)
            why = QStringLiteral(
                "the file is not a database file of its own (a link or a file with other names)");
        else
            readFrom = heldName(own, "source");
    }
    reached(Step::FolderReady);
    // The copy is made in the private folder, then renamed from its handle to the destination's name: a
    // link planted there is replaced, never written through.
    if (why.isEmpty())
        why = vacuumInto(readFrom, heldName(own, copyName));
    struct stat made
    {
    };
    if (why.isEmpty()) {
        const int fd = ::openat(own, copyName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 || ::fstat(fd, &made) != 0 || !S_ISREG(made.st_mode) || made.st_nlink != 1) {
            why = QStringLiteral("the copy was not where it was written");
        } else {
            // A file of a set-group-id folder stays writable by the folder's group.
            struct stat up
            {
            };
            if (::fstat(dir, &up) == 0 && (up.st_mode & S_ISGID))
                (void)::fchown(fd, uid_t(-1), up.st_gid);
            if (::fchmod(fd, mode_t(ShareFiles::modeIn(dir, made.st_mode))) != 0 || ::fsync(fd) != 0)
                why = systemReason(errno);
        }
        if (fd >= 0)
            ::close(fd);
    }
    if (why.isEmpty()) {
        const unsigned flags = existing == Existing::Refuse ? RENAME_NOREPLACE : 0;
        if (::renameat2(own, copyName, dir, targetName.constData(), flags) != 0)
            why = errno == EEXIST ? QStringLiteral("the file exists") : systemReason(errno);
        else
            reached(Step::RenamedIn);
    }
    // The rename reaches the disk before the copy counts as made: a power cut leaves the old file or the
    // new one under the destination's name.
    if (why.isEmpty() && ::fsync(dir) != 0 && errno != EINVAL)
        why = systemReason(errno);
    if (why.isEmpty()) {
        // The name holds the file just made, not one swapped in after the rename.
        struct stat now
        {
        };
        if (::fstatat(dir, targetName.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            now.st_ino != made.st_ino || now.st_dev != made.st_dev)
            why = QStringLiteral("the file was replaced by another one just after it was written");
    }
    // Through the private folder's handle: nothing of it (the source's second name above all) is left
    // behind when its name was taken over by a link meanwhile.
    removePrivateFolder(dir, own, privateName);
    ::close(own);
    ::close(dir);
    if (!why.isEmpty())
        fail(why);
}
