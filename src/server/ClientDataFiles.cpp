#include "server/ClientDataFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// What the engines add to a database file's name for the files that travel with it.
const char* const kCompanionSuffixes[] = {"-journal", "-wal", "-shm", "-writers"};
// Databases (the main one, backups MX<date>.MDB, any other), rosters, control databases, logs, locks.
const char* const kDataExtensions[] = {"mdb",    "ldb",     "accdb", "laccdb", "cfg", "db",
                                       "sqlite", "sqlite3", "log",   "lck",    "lock"};

// An SQLite file is a database whatever its name.
bool holdsDatabase(const QString& path)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // A file that cannot be looked at (a link, another account's file) may be a database: it counts as one.
    // Only a file that is not there holds nothing.
    if (fd < 0)
        return errno != ENOENT;
    static const char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                    'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    char head[16] = {};
    const bool database = ::read(fd, head, sizeof head) == sizeof head && std::memcmp(head, kMagic, 16) == 0;
    ::close(fd);
    return database;
}

} // namespace

bool ClientDataFiles::isDataFile(const QString& path, const QString& exeName)
{
    QString name = QFileInfo(path).fileName();
    for (const char* suffix : kCompanionSuffixes) {
        const QLatin1String s(suffix);
        if (name.endsWith(s, Qt::CaseInsensitive))
            return true;
    }
    const QString extension = name.section('.', -1);
    if (name.contains('.'))
        for (const char* data : kDataExtensions)
            if (extension.compare(QLatin1String(data), Qt::CaseInsensitive) == 0)
                return true;
    // The mailed report and the updater's own list.
    for (const QString& own : {exeName + ".pdf", exeName + ".dat"})
        if (name.compare(own, Qt::CaseInsensitive) == 0)
            return true;
    return holdsDatabase(path);
}
