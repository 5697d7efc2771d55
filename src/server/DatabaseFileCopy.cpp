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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int ErrCompact = 3049;

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString vacuumInto(const QString& source, const QString& destination)
{
    const QString name = "file-copy-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(source);
        // Read-only: a missing source must fail, never be created empty.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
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

// A folder of mode 0700 made fresh in the folder handle dir: nobody else can put anything in it, so the
// engine, which writes its copy by name, writes no file another account chose. -1 and why.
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

} // namespace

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
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        fail("cannot open the folder: " + systemReason(errno));
    QString privateName;
    QString why;
    const int own = makePrivateFolder(dir, fileName, &privateName, &why);
    if (own < 0) {
        ::close(dir);
        fail(why);
    }
    // A source in the same folder (the backup the compaction reads) is read through a second name in the
    // private folder, checked there: a link swapped in for it afterwards is never followed.
    QString readFrom = source;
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
            readFrom = folder + "/" + privateName + "/source";
    }
    // The copy is made in the private folder, then renamed from its handle to the destination's name: a
    // link planted there is replaced, never written through.
    if (why.isEmpty())
        why = vacuumInto(readFrom, folder + "/" + privateName + "/" + fileName);
    struct stat made
    {
    };
    if (why.isEmpty()) {
        const int fd = ::openat(own, targetName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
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
        if (::renameat2(own, targetName.constData(), dir, targetName.constData(), flags) != 0)
            why = errno == EEXIST ? QStringLiteral("the file exists") : systemReason(errno);
    }
    if (why.isEmpty()) {
        // The name holds the file just made, not one swapped in after the rename.
        struct stat now
        {
        };
        if (::fstatat(dir, targetName.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            now.st_ino != made.st_ino || now.st_dev != made.st_dev)
            why = QStringLiteral("the file was replaced by another one just after it was written");
    }
    ::close(own);
    // By the folder's handle: a link put in for the folder's name since is never followed.
    ShareFiles::removeTreeAt(dir, privateName);
    ::close(dir);
    if (!why.isEmpty())
        fail(why);
}
