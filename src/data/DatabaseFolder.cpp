/*
 * Opens a database file's folder as a path-only handle and checks, through that handle and without
 * following a link, that the file's name leads to a regular file, keeping its stat and file system
 * type. Companion files are later opened relative to the same handle, and stillNamed and isTheFile
 * compare device and inode against the stat taken here, so a swapped name or folder is detected.
 */
#include "data/DatabaseFolder.h"

#include "data/modDatabase.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

DatabaseFolder::~DatabaseFolder()
{
    if (m_dir >= 0)
        ::close(m_dir);
}

std::shared_ptr<DatabaseFolder> DatabaseFolder::open(const QString& realFile, QString* why, int* errorCode)
{
    const auto refuse = [&](int code, const QString& text) -> std::shared_ptr<DatabaseFolder> {
        if (errorCode)
            *errorCode = code;
        if (why)
            *why = text;
        return nullptr;
    };
    const QFileInfo info(realFile);
    std::shared_ptr<DatabaseFolder> folder(new DatabaseFolder);
    folder->m_name = info.fileName();
    folder->m_path = info.absoluteFilePath();
    folder->m_dir =
        ::open(QFile::encodeName(info.absolutePath()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // A path whose file name is empty (one ending in a slash) has no file to look at, so it is
    // refused as EISDIR.
    if (folder->m_dir < 0 || folder->m_name.isEmpty()) {
        const int code = folder->m_dir < 0 ? errno : EISDIR;
        return refuse(code,
                      QStringLiteral("'%1': %2").arg(realFile, QString::fromLocal8Bit(std::strerror(code))));
    }
    // A path descriptor: closing one opened for reading would drop every lock SQLite holds on the file in
    // this process.
    const int file = ::openat(folder->m_dir, QFile::encodeName(folder->m_name).constData(),
                              O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0) {
        const int code = errno;
        return refuse(code,
                      QStringLiteral("'%1': %2").arg(realFile, QString::fromLocal8Bit(std::strerror(code))));
    }
    // m_file is filled even when the entry is not regular, but the file system type is looked up
    // only for a regular file.
    const bool regular = ::fstat(file, &folder->m_file) == 0 && S_ISREG(folder->m_file.st_mode);
    if (regular)
        folder->m_type = modDatabase::fileSystemType(file, folder->m_path);
    ::close(file);
    if (!regular)
        return refuse(EINVAL, QStringLiteral("'%1': not a regular file").arg(realFile));
    return folder;
}

bool DatabaseFolder::isTheFile(const struct stat& file) const
{
    // Device plus inode identify the file whatever name or link reached it.
    return file.st_dev == m_file.st_dev && file.st_ino == m_file.st_ino;
}

bool DatabaseFolder::stillNamed() const
{
    struct stat now
    {
    };
    // With AT_SYMLINK_NOFOLLOW, a link put in the file's place fails S_ISREG, and a different file
    // fails isTheFile.
    return ::fstatat(m_dir, QFile::encodeName(m_name).constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(now.st_mode) && isTheFile(now);
}

QString DatabaseFolder::folderPath() const
{
    return QFileInfo(m_path).absolutePath();
}

int DatabaseFolder::openBeside(const QString& entry, ShareFiles::Beside how, int* errorCode,
                               QString* why) const
{
    return ShareFiles::openBesideAt(m_dir, entry, how, &m_file, folderPath() + u'/' + entry, errorCode, why);
}

bool DatabaseFolder::locksReachEveryCopy() const
{
    return modDatabase::locksReachEveryCopy(m_type);
}
