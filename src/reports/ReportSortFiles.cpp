/*
 * Puts a SQLite files layer over whatever layer is the default, so that the scratch files SQLite
 * makes for temporary databases and journals can be watched. watch() copies the default layer,
 * swaps in its own open, forwards every other call to the layer it copied, and registers the copy
 * as the new default. A scratch file's handle is this layer's header followed by the lower layer's
 * handle. Its reads and writes clear errno, call through, and keep errno in a per-thread slot when
 * the result is an I/O failure or a full disk. lastError() reads that slot and forget() clears it,
 * so a caller clears it before the work whose failure it wants to explain.
 */
#include "reports/ReportSortFiles.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <sqlite3.h>

namespace {

// Per thread, so a connection working in another thread never overwrites the reason this thread
// reads.
thread_local int t_lastError = 0;

// The layer the watched files go through: the default one when watch() last put this layer over it.
std::atomic<sqlite3_vfs*> s_lower{nullptr};
// Kept in static storage because SQLite holds the pointer given to sqlite3_vfs_register for as
// long as it stays registered.
sqlite3_vfs s_vfs{};
std::mutex s_mutex;

sqlite3_vfs* lower()
{
    return s_lower.load();
}

// A scratch file: this layer's head, then the lower layer's file.
struct File
{
    // Must stay the first member: SQLite hands the handle back as a sqlite3_file*, and that
    // pointer is cast to File*.
    sqlite3_file base;
    // Points into the same block, just past this header; szOsFile reserves room for both.
    sqlite3_file* real;
};

sqlite3_file* real(sqlite3_file* f)
{
    return reinterpret_cast<File*>(f)->real;
}

// A failed read or write keeps errno as the lower layer left it (a short read is no failure of the system);
// so does a write the disk had no room for, which the engine tells as a full database.
int noted(int rc)
{
    // The low byte is the primary code, so SQLITE_IOERR_READ (266) counts as SQLITE_IOERR (10); a
    // short read is left out because the engine fills the rest with zeros and goes on.
    const bool failed = ((rc & 0xff) == SQLITE_IOERR && rc != SQLITE_IOERR_SHORT_READ) || rc == SQLITE_FULL;
    // A failure that left errno at 0 gives no reason, so the earlier one is kept.
    if (failed && errno != 0)
        t_lastError = errno;
    return rc;
}

int readAt(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset)
{
    // Cleared first, so an errno left by an unrelated earlier call is not taken as this write's
    // reason.
    errno = 0;
    return noted(real(f)->pMethods->xRead(real(f), buffer, amount, offset));
}

int writeAt(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset)
{
    errno = 0;
    return noted(real(f)->pMethods->xWrite(real(f), buffer, amount, offset));
}

// A version 3 table, whose calls are forwarded to the lower handle, checking that handle's own
// version before using the methods it may lack.
const sqlite3_io_methods s_methods = {
    3,
    [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); },
    readAt,
    writeAt,
    [](sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); },
    [](sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); },
    [](sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); },
    [](sqlite3_file* f, int lock) { return real(f)->pMethods->xLock(real(f), lock); },
    [](sqlite3_file* f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); },
    [](sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); },
    [](sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); },
    [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); },
    [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
    [](sqlite3_file* f, int page, int size, int extend, void volatile** p) {
        return real(f)->pMethods->iVersion >= 2 ? real(f)->pMethods->xShmMap(real(f), page, size, extend, p)
                                                : SQLITE_IOERR_SHMMAP;
    },
    [](sqlite3_file* f, int offset, int n, int flags) {
        return real(f)->pMethods->iVersion >= 2 ? real(f)->pMethods->xShmLock(real(f), offset, n, flags)
                                                : SQLITE_IOERR_SHMLOCK;
    },
    [](sqlite3_file* f) {
        if (real(f)->pMethods->iVersion >= 2)
            real(f)->pMethods->xShmBarrier(real(f));
    },
    [](sqlite3_file* f, int remove) {
        return real(f)->pMethods->iVersion >= 2 ? real(f)->pMethods->xShmUnmap(real(f), remove) : SQLITE_OK;
    },
    [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** p) {
        // A null pointer tells SQLite to read the page in the usual way when the lower layer has
        // no memory mapping.
        if (real(f)->pMethods->iVersion < 3) {
            *p = nullptr;
            return SQLITE_OK;
        }
        return real(f)->pMethods->xFetch(real(f), offset, amount, p);
    },
    [](sqlite3_file* f, sqlite3_int64 offset, void* p) {
        return real(f)->pMethods->iVersion >= 3 ? real(f)->pMethods->xUnfetch(real(f), offset, p) : SQLITE_OK;
    },
};

// The file kinds SQLite makes for sorting and other temporary work; main databases, their journals
// and WAL files are not among them.
constexpr int ScratchFiles = SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TRANSIENT_DB;

int open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags)
{
    sqlite3_vfs* below = lower();
    if ((flags & ScratchFiles) == 0)
        return below->xOpen(below, name, f, flags, outFlags); // in place, as if this layer were not here
    auto* file = reinterpret_cast<File*>(f);
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    errno = 0;
    const int rc = noted(below->xOpen(below, name, file->real, flags, outFlags));
    // A failed lower open leaves pMethods null, and null here keeps SQLite from calling xClose on
    // a file that never opened.
    f->pMethods = file->real->pMethods ? &s_methods : nullptr;
    return rc;
}

} // namespace

void ReportSortFiles::watch()
{
    const std::lock_guard lock(s_mutex);
    sqlite3_vfs* current = sqlite3_vfs_find(nullptr);
    // Returns when this layer is already the default; copying itself would make lower() point back
    // at s_vfs and every call would loop.
    if (!current || current == &s_vfs)
        return;
    // Taken out of the list before it changes (it may be in it below another default).
    sqlite3_vfs_unregister(&s_vfs);
    // Read by every forwarder through lower(); only connections opened after the layer is
    // registered use them.
    s_lower = current;
    s_vfs = *current;
    s_vfs.zName = "marvolan-scratch";
    s_vfs.pNext = nullptr;
    // Reserves room for the header and the lower layer's handle in each allocation.
    s_vfs.szOsFile = int(sizeof(File)) + current->szOsFile;
    s_vfs.xOpen = open;
    s_vfs.xDelete = [](sqlite3_vfs*, const char* name, int sync) {
        return lower()->xDelete(lower(), name, sync);
    };
    s_vfs.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) {
        return lower()->xAccess(lower(), name, flags, out);
    };
    s_vfs.xFullPathname = [](sqlite3_vfs*, const char* name, int n, char* out) {
        return lower()->xFullPathname(lower(), name, n, out);
    };
    s_vfs.xDlOpen = [](sqlite3_vfs*, const char* name) { return lower()->xDlOpen(lower(), name); };
    s_vfs.xDlError = [](sqlite3_vfs*, int n, char* out) { lower()->xDlError(lower(), n, out); };
    s_vfs.xDlSym = [](sqlite3_vfs*, void* handle, const char* symbol) {
        return lower()->xDlSym(lower(), handle, symbol);
    };
    s_vfs.xDlClose = [](sqlite3_vfs*, void* handle) { lower()->xDlClose(lower(), handle); };
    s_vfs.xRandomness = [](sqlite3_vfs*, int n, char* out) { return lower()->xRandomness(lower(), n, out); };
    s_vfs.xSleep = [](sqlite3_vfs*, int us) { return lower()->xSleep(lower(), us); };
    s_vfs.xCurrentTime = [](sqlite3_vfs*, double* now) { return lower()->xCurrentTime(lower(), now); };
    s_vfs.xGetLastError = [](sqlite3_vfs*, int n, char* out) {
        return lower()->xGetLastError(lower(), n, out);
    };
    if (current->iVersion >= 2 && current->xCurrentTimeInt64)
        s_vfs.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* now) {
            return lower()->xCurrentTimeInt64(lower(), now);
        };
    if (current->iVersion >= 3) {
        s_vfs.xSetSystemCall = [](sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call) {
            return lower()->xSetSystemCall(lower(), name, call);
        };
        s_vfs.xGetSystemCall = [](sqlite3_vfs*, const char* name) {
            return lower()->xGetSystemCall(lower(), name);
        };
        s_vfs.xNextSystemCall = [](sqlite3_vfs*, const char* name) {
            return lower()->xNextSystemCall(lower(), name);
        };
    }
    // The 1 makes it the default; connections already open keep the layer they were opened with.
    sqlite3_vfs_register(&s_vfs, 1);
}

int ReportSortFiles::lastError()
{
    // Only what noted() kept in this thread since the last forget().
    return t_lastError;
}

void ReportSortFiles::forget()
{
    // Called before the work whose failure is to be explained, so a reason from earlier work in
    // this thread is not reported.
    t_lastError = 0;
}
