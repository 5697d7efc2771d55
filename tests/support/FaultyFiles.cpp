/*
 * Puts a SQLite VFS over the default one that can make one kind of call fail for files whose name
 * ends in a given suffix. install registers it as the new default, on top of the VFS that
 * SqliteOwnFiles::install leaves as default. Every open then goes through vfsOpen. It opens the
 * real file inside the same allocation and gives the wrapper a method table that passes each call
 * down. fail sets the one active failure under a mutex and zeroes the counter, and clear removes
 * it. answered reports how many calls matched since fail. Only opens, reads, writes, locks and the
 * moved check are ever failed.
 */
#include "support/FaultyFiles.h"

#include "data/SqliteOwnFiles.h"

#include <QFile>
#include <atomic>
#include <cstring>
#include <mutex>
#include <sqlite3.h>
#include <string>

namespace {

// The VFS every call is passed down to. install sets it once, and it also keeps install from
// running twice.
sqlite3_vfs* s_below = nullptr;
sqlite3_vfs s_vfs;

std::mutex s_mutex;
// The single failure in force; fail replaces it and clear resets it.
struct Fault
{
    bool set = false;
    FaultyFiles::Call call = FaultyFiles::Call::Write;
    int code = SQLITE_OK;
    std::string suffix;
} s_fault;
// Atomic so that answered can read it without taking the mutex.
std::atomic<int> s_answered{0};

// SQLite allocates szOsFile bytes per open file. This header comes first, and the lower VFS's own
// file follows right behind it, where real points.
struct File
{
    sqlite3_file base;
    sqlite3_file* real;
    std::string name;
};

sqlite3_file* realOf(sqlite3_file* f)
{
    return reinterpret_cast<File*>(f)->real;
}

// The code the call answers, or SQLITE_OK to pass it on.
int faultFor(FaultyFiles::Call call, const std::string& name)
{
    std::lock_guard lock(s_mutex);
    // Matches by call kind and by the end of the file name, so an empty suffix matches every name.
    // For example, suffix "-wal" matches "/d/db-wal" but not "/d/db".
    if (!s_fault.set || s_fault.call != call || name.size() < s_fault.suffix.size() ||
        name.compare(name.size() - s_fault.suffix.size(), s_fault.suffix.size(), s_fault.suffix) != 0)
        return SQLITE_OK;
    ++s_answered;
    // For Moved the value only tells fileControl there is a match, and SQLITE_ERROR serves as a
    // nonzero flag. fileControl then reports the move itself.
    return call == FaultyFiles::Call::Moved ? SQLITE_ERROR : s_fault.code;
}
int faultFor(FaultyFiles::Call call, sqlite3_file* f)
{
    return faultFor(call, reinterpret_cast<File*>(f)->name);
}

int fileClose(sqlite3_file* f)
{
    File* file = reinterpret_cast<File*>(f);
    // The real file is closed only if it has methods. The name was built with placement new in
    // vfsOpen, so it is destroyed by hand here.
    const int rc = file->real->pMethods ? file->real->pMethods->xClose(file->real) : SQLITE_OK;
    file->name.~basic_string();
    return rc;
}
int fileRead(sqlite3_file* f, void* buf, int n, sqlite3_int64 at)
{
    if (const int rc = faultFor(FaultyFiles::Call::Read, f))
        return rc;
    return realOf(f)->pMethods->xRead(realOf(f), buf, n, at);
}
int fileWrite(sqlite3_file* f, const void* buf, int n, sqlite3_int64 at)
{
    if (const int rc = faultFor(FaultyFiles::Call::Write, f))
        return rc;
    return realOf(f)->pMethods->xWrite(realOf(f), buf, n, at);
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
    if (const int rc = faultFor(FaultyFiles::Call::Lock, f))
        return rc;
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
    // For a matching file, SQLITE_FCNTL_HAS_MOVED reports the file as moved without asking the
    // lower VFS.
    if (op == SQLITE_FCNTL_HAS_MOVED && faultFor(FaultyFiles::Call::Moved, f)) {
        *static_cast<int*>(arg) = 1;
        return SQLITE_OK;
    }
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
int fileShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** p)
{
    return realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, p);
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
// No memory-mapped pages: every read goes through fileRead.
int fileFetch(sqlite3_file*, sqlite3_int64, int, void** p)
{
    *p = nullptr;
    return SQLITE_OK;
}
int fileUnfetch(sqlite3_file*, sqlite3_int64, void*)
{
    return SQLITE_OK;
}

// Version 3, so SQLite asks fileFetch for pages. The two tables differ only in the four
// shared-memory entries.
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
// Given to files whose lower methods have no shared memory, so the wrapper does not offer what it
// cannot pass down.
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

int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
{
    File* file = reinterpret_cast<File*>(f);
    // Both method pointers are cleared first, so a failed open leaves no methods for SQLite to
    // call on this file.
    file->base.pMethods = nullptr;
    // file + 1 is the first byte past the header, in the space szOsFile reserved for the lower
    // file.
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    file->real->pMethods = nullptr;
    // A null name is matched as an empty one.
    const std::string shown = name ? name : "";
    // An Open failure returns before the lower VFS is asked, so no real file is opened.
    if (const int rc = faultFor(FaultyFiles::Call::Open, shown))
        return rc;
    const int rc = s_below->xOpen(s_below, name, file->real, flags, outFlags);
    if (rc != SQLITE_OK)
        return rc;
    // The name is built only after the real open succeeded, so fileClose destroys only names that
    // were built here.
    new (&file->name) std::string(shown);
    const sqlite3_io_methods* io = file->real->pMethods;
    // The table with shared-memory entries is chosen only when the lower methods are version 2 or
    // later and have xShmMap.
    file->base.pMethods = io->iVersion >= 2 && io->xShmMap ? &kWithIndex : &kWithoutIndex;
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs*, const char* name, int syncDir)
{
    return s_below->xDelete(s_below, name, syncDir);
}
int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out)
{
    return s_below->xAccess(s_below, name, flags, out);
}
int vfsFullPathname(sqlite3_vfs*, const char* name, int n, char* out)
{
    return s_below->xFullPathname(s_below, name, n, out);
}
void* vfsDlOpen(sqlite3_vfs*, const char* name)
{
    return s_below->xDlOpen(s_below, name);
}
void vfsDlError(sqlite3_vfs*, int n, char* out)
{
    s_below->xDlError(s_below, n, out);
}
void (*vfsDlSym(sqlite3_vfs*, void* handle, const char* symbol))()
{
    return s_below->xDlSym(s_below, handle, symbol);
}
void vfsDlClose(sqlite3_vfs*, void* handle)
{
    s_below->xDlClose(s_below, handle);
}
int vfsRandomness(sqlite3_vfs*, int n, char* out)
{
    return s_below->xRandomness(s_below, n, out);
}
int vfsSleep(sqlite3_vfs*, int us)
{
    return s_below->xSleep(s_below, us);
}
int vfsCurrentTime(sqlite3_vfs*, double* out)
{
    return s_below->xCurrentTime(s_below, out);
}
int vfsGetLastError(sqlite3_vfs*, int n, char* out)
{
    // When the lower VFS has no xGetLastError, 0 is returned.
    return s_below->xGetLastError ? s_below->xGetLastError(s_below, n, out) : 0;
}
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out)
{
    return s_below->xCurrentTimeInt64(s_below, out);
}

} // namespace

void FaultyFiles::install()
{
    if (s_below)
        return;
    // The default left after this call becomes the lower VFS, so files still reach disk through
    // it.
    SqliteOwnFiles::install();
    s_below = sqlite3_vfs_find(nullptr);
    std::memset(&s_vfs, 0, sizeof s_vfs);
    s_vfs.iVersion = 2;
    // Room for the header plus the lower file, as vfsOpen lays them out.
    s_vfs.szOsFile = int(sizeof(File)) + s_below->szOsFile;
    s_vfs.mxPathname = s_below->mxPathname;
    s_vfs.zName = "faulty-files";
    s_vfs.xOpen = vfsOpen;
    s_vfs.xDelete = vfsDelete;
    s_vfs.xAccess = vfsAccess;
    s_vfs.xFullPathname = vfsFullPathname;
    s_vfs.xDlOpen = vfsDlOpen;
    s_vfs.xDlError = vfsDlError;
    s_vfs.xDlSym = vfsDlSym;
    s_vfs.xDlClose = vfsDlClose;
    s_vfs.xRandomness = vfsRandomness;
    s_vfs.xSleep = vfsSleep;
    s_vfs.xCurrentTime = vfsCurrentTime;
    s_vfs.xGetLastError = vfsGetLastError;
    s_vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    // The 1 makes this VFS the default, so connections that name no VFS use it.
    sqlite3_vfs_register(&s_vfs, 1);
}

void FaultyFiles::fail(Call call, int code, const QString& suffix)
{
    std::lock_guard lock(s_mutex);
    // The suffix is encoded the way file names are, to compare byte for byte with the names SQLite
    // passes.
    s_fault = {true, call, code, QFile::encodeName(suffix).toStdString()};
    // The count restarts with each fail. clear leaves it as it is, so it can still be read after
    // the failure is removed.
    s_answered = 0;
}

void FaultyFiles::clear()
{
    std::lock_guard lock(s_mutex);
    s_fault = {};
}

int FaultyFiles::answered()
{
    return s_answered;
}
