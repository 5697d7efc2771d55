#include "data/SqliteOwnFiles.h"

#include "common/ShareFiles.h"
#include "data/DatabaseFolder.h"

#include <QFile>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// SQLite's unix layer does the work (its locks, its caches, its shared index); this layer decides which
// files it reaches. The log index is opened inside the unix layer by name, where only its "open" system
// call can be replaced; that replacement is process-wide, so it passes every name that is not a file of a
// database opened through this layer on unchanged (temporary and sort files, the random source).

namespace {

using OpenCall = int (*)(const char*, int, int);
using UnlinkCall = int (*)(const char*);

sqlite3_vfs* s_unix = nullptr;
sqlite3_vfs s_own;
OpenCall s_open = nullptr;
UnlinkCall s_unlink = nullptr;

thread_local QString t_refusal;

// A database file open through the layer: the handle of its folder, taken when its first connection
// opened it, the file it found there (known once the file exists), and how many of its connections have it
// open. One file per path: SQLite names its companions by the path, so a second file under the same path
// (its folder moved away and made again) is refused, never taken for the first.
struct Folder
{
    int fd = -1;
    std::string path;
    bool known = false;
    dev_t dev = 0;
    ino_t ino = 0;
    int uses = 0;
};
std::mutex s_mutex;
std::map<std::string, Folder, std::less<>> s_databases; // by the path SQLite opened

// The folder the connection being opened on this thread checked its database in (SqliteOwnFiles::expect).
struct Expected
{
    std::string path;
    int dir = -1;
    dev_t dev = 0;
    ino_t ino = 0;
};
thread_local std::unique_ptr<Expected> t_expected;

// What a name SQLite hands down is to the databases open through the layer.
enum class Kind { Other, Database, Companion, FolderItself };
struct Place
{
    Kind kind = Kind::Other;
    int dir = -1;
    std::string name; // the entry in dir
};

std::string_view baseName(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Called with s_mutex held.
Place placeOf(std::string_view path)
{
    if (const auto it = s_databases.find(path); it != s_databases.end())
        return {Kind::Database, it->second.fd, std::string(baseName(path))};
    for (const std::string_view suffix : {"-journal", "-wal", "-shm"}) {
        if (path.size() <= suffix.size() || path.substr(path.size() - suffix.size()) != suffix)
            continue;
        if (const auto it = s_databases.find(path.substr(0, path.size() - suffix.size()));
            it != s_databases.end())
            return {Kind::Companion, it->second.fd, std::string(baseName(path))};
    }
    for (const auto& [database, folder] : s_databases)
        if (folder.path == path)
            return {Kind::FolderItself, folder.fd, {}};
    return {};
}

QString shown(std::string_view path)
{
    return QFile::decodeName(QByteArray(path.data(), qsizetype(path.size())));
}

void refuseMovedAway(std::string_view path)
{
    t_refusal = QStringLiteral("'%1' now leads to another file than the one this copy has open under that "
                               "name (its folder was moved or replaced while the copy ran): it is not "
                               "opened. Close the program and start it again.")
                    .arg(shown(path));
}

void refuseReplaced(std::string_view path)
{
    t_refusal =
        QStringLiteral("'%1' was replaced by another file while it was opened. Try again.").arg(shown(path));
}

bool acquire(const char* database)
{
    std::lock_guard lock(s_mutex);
    const std::string_view path(database);
    const Expected* expected = t_expected && t_expected->path == path ? t_expected.get() : nullptr;
    if (const auto it = s_databases.find(path); it != s_databases.end()) {
        Folder& open = it->second;
        // The name must still lead to the file open under it.
        struct stat now
        {
        };
        const bool same = !open.known || (expected ? expected->dev == open.dev && expected->ino == open.ino
                                                   : ::lstat(database, &now) == 0 && now.st_dev == open.dev &&
                                                         now.st_ino == open.ino);
        if (!same) {
            refuseMovedAway(path);
            return false;
        }
        ++open.uses;
        return true;
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string_view::npos
                                   ? std::string(".")
                                   : std::string(path.substr(0, slash == 0 ? 1 : slash));
    Folder entry;
    entry.path = slash == 0 ? std::string("/") : folder;
    if (expected) {
        // The folder the file was checked in, not one found again by its path.
        entry.fd = ::fcntl(expected->dir, F_DUPFD_CLOEXEC, 0);
        entry.known = true;
        entry.dev = expected->dev;
        entry.ino = expected->ino;
    } else {
        // A path handle: a folder this account may pass through but not list still holds its database.
        entry.fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat st
        {
        };
        if (entry.fd >= 0 &&
            ::fstatat(entry.fd, std::string(baseName(path)).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.known = true;
            entry.dev = st.st_dev;
            entry.ino = st.st_ino;
        }
    }
    if (entry.fd < 0)
        return false;
    entry.uses = 1;
    s_databases.emplace(database, std::move(entry));
    return true;
}

// Whether the database file SQLite opened is the one known under its path (recorded when first seen).
bool isKnownFile(std::string_view path, const struct stat& st)
{
    std::lock_guard lock(s_mutex);
    const auto it = s_databases.find(path);
    if (it == s_databases.end())
        return true;
    if (!it->second.known) {
        it->second.known = true;
        it->second.dev = st.st_dev;
        it->second.ino = st.st_ino;
        return true;
    }
    return it->second.dev == st.st_dev && it->second.ino == st.st_ino;
}

// What a file beside a database is to it, by its name; the roster's name is the database's with ".ldb"
// for its extension.
struct CompanionName
{
    const char* suffix;
    const char* what;
};
constexpr CompanionName kCompanionNames[] = {{"-journal", "rollback journal"},
                                             {"-wal", "write-ahead log"},
                                             {"-shm", "write-ahead log's index"},
                                             {"-writers", "writers' queue"}};

bool endsWith(std::string_view text, std::string_view suffix, bool anyCase = false)
{
    if (text.size() <= suffix.size())
        return false;
    const std::string_view end = text.substr(text.size() - suffix.size());
    if (!anyCase)
        return end == suffix;
    for (size_t i = 0; i < end.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(end[i])) != suffix[i])
            return false;
    return true;
}

// The database `path` is named as a file of (open through the layer, or any entry beside it of that name),
// with what it is to it; empty when it is named as none. Called with s_mutex held.
std::string companionOf(const std::string& path, const char** what)
{
    const std::string_view name = baseName(path);
    for (const CompanionName& c : kCompanionNames) {
        if (!endsWith(name, c.suffix))
            continue;
        const std::string database = path.substr(0, path.size() - std::strlen(c.suffix));
        struct stat st
        {
        };
        if (s_databases.count(database) || ::lstat(database.c_str(), &st) == 0) {
            *what = c.what;
            return database;
        }
    }
    if (!endsWith(name, ".ldb", true))
        return {};
    const std::string folder = path.substr(0, path.size() - name.size());
    const std::string_view stem = name.substr(0, name.size() - 4);
    // Names only: nothing in the folder is opened.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return {};
    std::string database;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view entry(e->d_name);
        if (entry != name && entry.size() > stem.size() && entry.substr(0, stem.size()) == stem &&
            entry[stem.size()] == '.' && entry.find('.', stem.size() + 1) == std::string_view::npos) {
            database = folder + std::string(entry);
            break;
        }
    }
    ::closedir(dir);
    if (!database.empty())
        *what = "roster of connected users";
    return database;
}

QString companionRefusalOf(const std::string& path)
{
    const char* what = nullptr;
    std::string database;
    {
        std::lock_guard lock(s_mutex);
        database = companionOf(path, &what);
    }
    if (database.empty())
        return {};
    return QStringLiteral("'%1' is the %2 of the database '%3', not a database of its own: it is not "
                          "opened. Choose the database file itself.")
        .arg(shown(path), QLatin1String(what), shown(database));
}

void release(const char* database)
{
    std::lock_guard lock(s_mutex);
    const auto it = s_databases.find(std::string_view(database));
    if (it == s_databases.end() || --it->second.uses > 0)
        return;
    ::close(it->second.fd);
    s_databases.erase(it);
}

void refuseEntry(std::string_view path, const struct stat& st)
{
    t_refusal =
        QStringLiteral("'%1' is %2, not a file of its own: it is not used. Remove it, then try again.")
            .arg(shown(path), ShareFiles::entryKind(st));
}

// Whether the entry may be used: a regular file, of one name unless it is the database file itself.
bool acceptable(const struct stat& st, Kind kind)
{
    return S_ISREG(st.st_mode) && (kind == Kind::Database || st.st_nlink == 1);
}

// The replacement of the unix layer's open(): a database's own files through its folder's handle.
int ownOpen(const char* path, int flags, int mode)
{
    int fd = -1;
    int code = 0;
    Place place;
    struct stat seen
    {
    };
    bool looked = false;
    {
        std::lock_guard lock(s_mutex);
        place = placeOf(path);
        if (place.kind == Kind::FolderItself) {
            // The folder is opened to make a removal or a new journal durable.
            fd = ::openat(place.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            code = errno;
        } else if (place.kind != Kind::Other) {
            // Never through a link, and never waiting on a pipe's other end.
            fd = ::openat(place.dir, place.name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
            code = errno;
            if (fd < 0 && code != ENOENT && code != EACCES)
                looked = ::fstatat(place.dir, place.name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0;
        }
    }
    if (place.kind == Kind::Other)
        return s_open(path, flags, mode);
    if (place.kind == Kind::FolderItself) {
        errno = code;
        return fd;
    }
    if (fd < 0) {
        if (looked && !acceptable(seen, place.kind))
            refuseEntry(path, seen);
        errno = code;
        return -1;
    }
    if (::fstat(fd, &seen) != 0) {
        code = errno;
        ::close(fd);
        errno = code;
        return -1;
    }
    if (!acceptable(seen, place.kind)) {
        refuseEntry(path, seen);
        ::close(fd);
        errno = ShareFiles::entryError(seen);
        return -1;
    }
    // The database file as its connection checked it: a name swapped for another file meanwhile is not it.
    if (place.kind == Kind::Database && !isKnownFile(path, seen)) {
        refuseReplaced(path);
        ::close(fd);
        errno = ESTALE;
        return -1;
    }
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        code = errno;
        ::close(fd);
        errno = code;
        return -1;
    }
    return fd;
}

int ownUnlink(const char* path)
{
    {
        std::lock_guard lock(s_mutex);
        const Place place = placeOf(path);
        if (place.kind == Kind::Database || place.kind == Kind::Companion)
            return ::unlinkat(place.dir, place.name.c_str(), 0);
    }
    return s_unlink(path);
}

quint32 bigEndian(const unsigned char* p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

// The file a journal's end names as its super-journal, read as SQLite's recovery reads it (length,
// checksum and mark after the name); empty when it names none.
std::string namedSuperJournal(sqlite3_file* journal)
{
    static const unsigned char mark[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
    const sqlite3_io_methods* io = journal->pMethods;
    sqlite3_int64 size = 0;
    unsigned char tail[16];
    if (io->xFileSize(journal, &size) != SQLITE_OK || size < 16 ||
        io->xRead(journal, tail, 16, size - 16) != SQLITE_OK || std::memcmp(tail + 8, mark, 8) != 0)
        return {};
    const quint32 length = bigEndian(tail);
    if (length == 0 || length > quint32(s_unix->mxPathname) || sqlite3_int64(length) > size - 16)
        return {};
    std::string name(length, '\0');
    if (io->xRead(journal, name.data(), int(length), size - 16 - length) != SQLITE_OK)
        return {};
    quint32 sum = bigEndian(tail + 4);
    for (const char c : name)
        sum -= quint32(c); // as SQLite sums the name's chars
    if (sum != 0)
        return {};
    name.resize(std::strlen(name.c_str()));
    return name;
}

// ---- The files: SQLite's own, with the close that lets go of the folder ----

struct OwnFile
{
    sqlite3_file base;
    sqlite3_file* real;
    const char* database; // while this is a database file opened through the layer
};

sqlite3_file* realOf(sqlite3_file* f)
{
    return reinterpret_cast<OwnFile*>(f)->real;
}

int fileClose(sqlite3_file* f)
{
    OwnFile* own = reinterpret_cast<OwnFile*>(f);
    const int rc = own->real->pMethods->xClose(own->real);
    if (own->database)
        release(own->database);
    own->database = nullptr;
    return rc;
}
int fileRead(sqlite3_file* f, void* to, int n, sqlite3_int64 at)
{
    return realOf(f)->pMethods->xRead(realOf(f), to, n, at);
}
int fileWrite(sqlite3_file* f, const void* from, int n, sqlite3_int64 at)
{
    return realOf(f)->pMethods->xWrite(realOf(f), from, n, at);
}
int fileTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}
int fileSync(sqlite3_file* f, int flags)
{
    return realOf(f)->pMethods->xSync(realOf(f), flags);
}
int fileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return realOf(f)->pMethods->xFileSize(realOf(f), size);
}
int fileLock(sqlite3_file* f, int level)
{
    return realOf(f)->pMethods->xLock(realOf(f), level);
}
int fileUnlock(sqlite3_file* f, int level)
{
    return realOf(f)->pMethods->xUnlock(realOf(f), level);
}
int fileCheckReservedLock(sqlite3_file* f, int* out)
{
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}
int fileControl(sqlite3_file* f, int op, void* arg)
{
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}
int fileSectorSize(sqlite3_file* f)
{
    return realOf(f)->pMethods->xSectorSize(realOf(f));
}
int fileDeviceCharacteristics(sqlite3_file* f)
{
    return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}
int fileShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** at)
{
    return realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, at);
}
int fileShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
}
void fileShmBarrier(sqlite3_file* f)
{
    realOf(f)->pMethods->xShmBarrier(realOf(f));
}
int fileShmUnmap(sqlite3_file* f, int deleteFlag)
{
    return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag);
}
int fileFetch(sqlite3_file* f, sqlite3_int64 at, int n, void** p)
{
    const sqlite3_io_methods* io = realOf(f)->pMethods;
    if (io->iVersion < 3 || !io->xFetch) {
        *p = nullptr;
        return SQLITE_OK;
    }
    return io->xFetch(realOf(f), at, n, p);
}
int fileUnfetch(sqlite3_file* f, sqlite3_int64 at, void* p)
{
    const sqlite3_io_methods* io = realOf(f)->pMethods;
    if (io->iVersion < 3 || !io->xUnfetch)
        return SQLITE_OK;
    return io->xUnfetch(realOf(f), at, p);
}

// The log needs the shared index: a file whose unix methods have none gets none here either.
const sqlite3_io_methods kWithIndex = {3,
                                       fileClose,
                                       fileRead,
                                       fileWrite,
                                       fileTruncate,
                                       fileSync,
                                       fileSize,
                                       fileLock,
                                       fileUnlock,
                                       fileCheckReservedLock,
                                       fileControl,
                                       fileSectorSize,
                                       fileDeviceCharacteristics,
                                       fileShmMap,
                                       fileShmLock,
                                       fileShmBarrier,
                                       fileShmUnmap,
                                       fileFetch,
                                       fileUnfetch};
const sqlite3_io_methods kWithoutIndex = {3,
                                          fileClose,
                                          fileRead,
                                          fileWrite,
                                          fileTruncate,
                                          fileSync,
                                          fileSize,
                                          fileLock,
                                          fileUnlock,
                                          fileCheckReservedLock,
                                          fileControl,
                                          fileSectorSize,
                                          fileDeviceCharacteristics,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          fileFetch,
                                          fileUnfetch};

// ---- The layer ----

int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    OwnFile* own = reinterpret_cast<OwnFile*>(file);
    own->base.pMethods = nullptr;
    own->real = reinterpret_cast<sqlite3_file*>(own + 1);
    own->real->pMethods = nullptr;
    own->database = nullptr;
    // The program uses one database per transaction: a super-journal is never its own.
    if (flags & SQLITE_OPEN_SUPER_JOURNAL) {
        t_refusal =
            QStringLiteral("a journal beside it names '%1' as a file to delete with it, which the program "
                           "never writes: it is not used. Remove the journal, then try again.")
                .arg(shown(name ? name : ""));
        return SQLITE_CANTOPEN;
    }
    const bool database = name && (flags & SQLITE_OPEN_MAIN_DB);
    // A companion opened as a database would be closed as one: its close drops the locks the database's
    // connections hold on it.
    if (database) {
        if (QString refused = companionRefusalOf(name); !refused.isEmpty()) {
            t_refusal = std::move(refused);
            return SQLITE_CANTOPEN;
        }
    }
    if (database && !acquire(name))
        return SQLITE_CANTOPEN;
    int rc = s_unix->xOpen(s_unix, name, own->real, flags, outFlags);
    // A journal opened to be played back: one that names a super-journal would have SQLite open and delete
    // the file it names, wherever that is.
    if (rc == SQLITE_OK && name && (flags & SQLITE_OPEN_MAIN_JOURNAL) && !(flags & SQLITE_OPEN_CREATE)) {
        if (const std::string super = namedSuperJournal(own->real); !super.empty()) {
            own->real->pMethods->xClose(own->real);
            own->real->pMethods = nullptr;
            t_refusal =
                QStringLiteral("'%1' is a journal that names '%2' as a file to delete with it, which the "
                               "program never writes: it is not used. Remove it, then try again.")
                    .arg(shown(name), shown(super));
            rc = SQLITE_CANTOPEN;
        }
    }
    if (rc != SQLITE_OK) {
        if (database)
            release(name);
        return rc;
    }
    own->database = database ? name : nullptr;
    own->base.pMethods =
        own->real->pMethods->iVersion >= 2 && own->real->pMethods->xShmMap ? &kWithIndex : &kWithoutIndex;
    return SQLITE_OK;
}

// Names SQLite asks about or deletes other than a database's own companions come from a journal's end.
bool refuseOther(const char* name, const char* what)
{
    std::lock_guard lock(s_mutex);
    if (placeOf(name).kind == Kind::Companion)
        return false;
    t_refusal =
        QStringLiteral("a journal beside it names '%1', which is not one of the database's own files, "
                       "as a file to %2: it is not used. Remove the journal, then try again.")
            .arg(shown(name), QLatin1String(what));
    return true;
}

int vfsDelete(sqlite3_vfs*, const char* name, int syncFolder)
{
    if (refuseOther(name, "delete"))
        return SQLITE_IOERR_DELETE;
    // Its unlink and the folder's sync reach the file through the folder's handle.
    return s_unix->xDelete(s_unix, name, syncFolder);
}

int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out)
{
    *out = 0;
    if (refuseOther(name, "look at"))
        return SQLITE_IOERR_ACCESS;
    std::lock_guard lock(s_mutex);
    const Place place = placeOf(name);
    struct stat st
    {
    };
    if (::fstatat(place.dir, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? SQLITE_OK : SQLITE_IOERR_ACCESS;
    if (flags == SQLITE_ACCESS_EXISTS) {
        // An empty journal is no journal; anything else there is opened, and refused by name if it must be.
        *out = !S_ISREG(st.st_mode) || st.st_size > 0;
    } else {
        const int mode = flags == SQLITE_ACCESS_READ ? R_OK : R_OK | W_OK;
        *out = S_ISLNK(st.st_mode) || ::faccessat(place.dir, place.name.c_str(), mode, 0) == 0;
    }
    return SQLITE_OK;
}

int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    return s_unix->xFullPathname(s_unix, name, size, out);
}
void* vfsDlOpen(sqlite3_vfs*, const char* name)
{
    return s_unix->xDlOpen(s_unix, name);
}
void vfsDlError(sqlite3_vfs*, int size, char* out)
{
    s_unix->xDlError(s_unix, size, out);
}
void (*vfsDlSym(sqlite3_vfs*, void* lib, const char* symbol))(void)
{
    return s_unix->xDlSym(s_unix, lib, symbol);
}
void vfsDlClose(sqlite3_vfs*, void* lib)
{
    s_unix->xDlClose(s_unix, lib);
}
int vfsRandomness(sqlite3_vfs*, int size, char* out)
{
    return s_unix->xRandomness(s_unix, size, out);
}
int vfsSleep(sqlite3_vfs*, int microseconds)
{
    return s_unix->xSleep(s_unix, microseconds);
}
int vfsCurrentTime(sqlite3_vfs*, double* now)
{
    return s_unix->xCurrentTime(s_unix, now);
}
int vfsGetLastError(sqlite3_vfs*, int size, char* out)
{
    return s_unix->xGetLastError(s_unix, size, out);
}
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now)
{
    return s_unix->xCurrentTimeInt64(s_unix, now);
}

} // namespace

void SqliteOwnFiles::install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_initialize();
        s_unix = sqlite3_vfs_find("unix");
        if (!s_unix || s_unix->iVersion < 3)
            return;
        s_open = reinterpret_cast<OpenCall>(s_unix->xGetSystemCall(s_unix, "open"));
        s_unlink = reinterpret_cast<UnlinkCall>(s_unix->xGetSystemCall(s_unix, "unlink"));
        if (!s_open || !s_unlink)
            return;
        s_own = sqlite3_vfs{};
        s_own.iVersion = 2;
        s_own.szOsFile = int(sizeof(OwnFile)) + s_unix->szOsFile;
        s_own.mxPathname = s_unix->mxPathname;
        s_own.zName = "marvolan";
        s_own.xOpen = vfsOpen;
        s_own.xDelete = vfsDelete;
        s_own.xAccess = vfsAccess;
        s_own.xFullPathname = vfsFullPathname;
        s_own.xDlOpen = vfsDlOpen;
        s_own.xDlError = vfsDlError;
        s_own.xDlSym = vfsDlSym;
        s_own.xDlClose = vfsDlClose;
        s_own.xRandomness = vfsRandomness;
        s_own.xSleep = vfsSleep;
        s_own.xCurrentTime = vfsCurrentTime;
        s_own.xGetLastError = vfsGetLastError;
        s_own.xCurrentTimeInt64 = vfsCurrentTimeInt64;
        s_unix->xSetSystemCall(s_unix, "open", reinterpret_cast<sqlite3_syscall_ptr>(ownOpen));
        s_unix->xSetSystemCall(s_unix, "unlink", reinterpret_cast<sqlite3_syscall_ptr>(ownUnlink));
        sqlite3_vfs_register(&s_own, 1);
    });
}

QString SqliteOwnFiles::takeRefusal()
{
    return std::exchange(t_refusal, QString());
}

void SqliteOwnFiles::expect(const DatabaseFolder* folder)
{
    if (!folder) {
        t_expected.reset();
        return;
    }
    auto expected = std::make_unique<Expected>();
    expected->path = QFile::encodeName(folder->path()).toStdString();
    expected->dir = folder->handle();
    expected->dev = folder->file().st_dev;
    expected->ino = folder->file().st_ino;
    t_expected = std::move(expected);
}

QString SqliteOwnFiles::companionRefusal(const QString& path)
{
    return companionRefusalOf(QFile::encodeName(path).toStdString());
}

bool SqliteOwnFiles::withoutLog(sqlite3_file* file)
{
    if (!file || file->pMethods != &kWithIndex)
        return file && file->pMethods == &kWithoutIndex;
    file->pMethods = &kWithoutIndex;
    return true;
}
