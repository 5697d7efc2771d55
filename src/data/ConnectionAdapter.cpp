#include "data/ConnectionAdapter.h"

#include "common/CommonRoutines.h"
#include "common/ShareFiles.h"
#include "data/ConnectionRoster.h"
#include "data/DatabaseFolder.h"
#include "data/FileLayout.h"
#include "data/JetFunctions.h"
#include "data/OdbcRoute.h"
#include "data/SqliteOwnFiles.h"
#include "data/modDatabase.h"

#include <algorithm>
#include <vector>

#include <QAtomicInteger>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QThread>
#include <QUrl>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QAtomicInteger<quint64> s_serial;
QAtomicInteger<int> s_lockWaitSeconds = ConnectionAdapter::DefaultLockWaitSeconds;
QAtomicInteger<int> s_serverWaitSeconds = ConnectionAdapter::DefaultServerWaitSeconds;

bool isPasswordKey(const QString& key)
{
    const QString k = key.trimmed().toLower();
    return k == QLatin1String("pwd") || k == QLatin1String("password") ||
           k == QLatin1String("jet oledb:database password");
}

QString value(const QList<ConnectionAdapter::Item>& items, const char* key)
{
    for (const auto& it : items) {
        if (it.key.compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
            return it.value;
    }
    return {};
}

bool has(const QList<ConnectionAdapter::Item>& items, const char* key)
{
    for (const auto& it : items) {
        if (it.key.compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

[[noreturn]] void cannotOpen(const QString& text)
{
    throw AppError(ErrNo::CannotOpenDatabase, text, QStringLiteral("DbConnection.Open"));
}

// Waits for another copy's write lock in short random steps. SQLite's own handler sleeps ever longer
// (up to 100 ms a step), so a copy that has waited long polls least often and loses to newcomers; with
// even steps every waiting copy has the same chance at each release. Writers queue before they get here
// (WriterQueue), so what is left is mostly a commit waiting for a reader to finish: the steps are short.
// Steps on one thread never interleave (the handler blocks), so the start of the current wait is kept
// per thread.
int busyWait(void* limitMs, int count)
{
    thread_local QElapsedTimer waited;
    if (count == 0 || !waited.isValid())
        waited.start();
    if (waited.elapsed() >= reinterpret_cast<intptr_t>(limitMs))
        return 0;
    QThread::usleep(50 + QRandomGenerator::global()->bounded(450));
    return 1;
}

bool installBusyWait(const QSqlDatabase& db, int limitMs)
{
    sqlite3* h = JetFunctions::sqliteHandle(db);
    return h && sqlite3_busy_handler(h, busyWait, reinterpret_cast<void*>(intptr_t(limitMs))) == SQLITE_OK;
}

QString journalMode(const QSqlDatabase& db, const QString& set = {})
{
    QSqlQuery q(db);
    QString mode;
    if (q.exec(QStringLiteral("PRAGMA journal_mode") + (set.isEmpty() ? QString() : u'=' + set)) && q.next())
        mode = q.value(0).toString().toLower();
    q.finish();
    // A change another connection prevents fails ("locked") instead of naming the mode kept.
    if (mode.isEmpty() && !set.isEmpty())
        return journalMode(db);
    return mode;
}

// A look that fails leaves *error set: the file could not be read, which says nothing of what it holds.
bool holdsTickets(const QSqlDatabase& db, QSqlError* error)
{
    QSqlQuery q(db);
    const bool looked = q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND "
                                              "name = 'Tickets' COLLATE NOCASE"));
    const bool found = looked && q.next();
    *error = looked ? QSqlError() : q.lastError();
    q.finish();
    return found;
}

// A copy on another machine reaches the file through a share, where the write-ahead log's shared index
// cannot be shared. Machines are told apart by their identity, never by a name (see ConnectionRoster); the
// roster is the one beside the file as opened.
bool rosterHasOtherMachine(const DatabaseFolder& folder)
{
    const QByteArray self = ConnectionRoster::thisMachineId();
    for (const ConnectionRoster::Entry& e : ConnectionRoster::readEntries(folder))
        if (!ConnectionRoster::sameMachine(e, self))
            return true;
    return false;
}

// The file's header says it is in the log (its read or write version, bytes 18 and 19, is 2). Read through
// SQLite's own descriptor of the file: a descriptor of the program's own, once closed, would drop SQLite's
// locks. Asked before the first statement, which would open the log and its index. Unknown counts as in
// the log.
// The main database file as SQLite's file layer holds it; null when it is not open.
sqlite3_file* mainFile(const QSqlDatabase& db)
{
    sqlite3* h = JetFunctions::sqliteHandle(db);
    sqlite3_file* file = nullptr;
    if (!h || sqlite3_file_control(h, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods)
        return nullptr;
    return file;
}

bool headerSaysLog(const QSqlDatabase& db)
{
    sqlite3_file* file = mainFile(db);
    if (!file)
        return true;
    unsigned char versions[2] = {0, 0};
    const int rc = file->pMethods->xRead(file, versions, 2, 18);
    if (rc == SQLITE_IOERR_SHORT_READ)
        return false; // no header yet
    return rc != SQLITE_OK || versions[0] == 2 || versions[1] == 2;
}

const QString kHeldInLogMode =
    QStringLiteral("The database file '%1' is held in write-ahead-log mode by another copy (a copy of an "
                   "earlier version, or a copy on the computer that holds the file), a mode that copies "
                   "reaching it over the network cannot share. Try again once that copy is closed.");
const QString kBlindWrite =
    QStringLiteral("The database file '%1' is reached here through the mount '%2', a file system (%3) that "
                   "may not pass this copy's locks on to the other copies: two copies could then write it "
                   "at once and damage it, so it is not opened for writing this way. Mount the share with "
                   "the system's NFS or SMB client, or open the file on the computer that holds it.");
const QString kBlindInLogMode =
    QStringLiteral("The database file '%1' is in write-ahead-log mode and is reached here through a file "
                   "system (%2) that may not pass this copy's locks on to the other copies: it could damage "
                   "the log another copy holds. Open it through a network share (NFS or SMB) or on the "
                   "computer that holds the file.");
const QString kSharedInLogMode =
    QStringLiteral("The database file '%1' stays in a mode that copies on other computers cannot share, and "
                   "a copy on another computer has it open. Try again once the copies that have it open are "
                   "closed.");

// The mount point of the file system that holds a real path, as the mount table names it: the longest
// one above the path. Empty when the table cannot be read.
QString mountOf(const QString& real)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    // Blanks, tabs, newlines and backslashes in a mount point come as octal escapes.
    const auto unescaped = [](const QByteArray& field) {
        QByteArray out;
        for (int i = 0; i < field.size(); ++i) {
            if (field.at(i) == '\\' && i + 3 < field.size()) {
                bool ok = false;
                const int c = field.mid(i + 1, 3).toInt(&ok, 8);
                if (ok) {
                    out.append(char(c));
                    i += 3;
                    continue;
                }
            }
            out.append(field.at(i));
        }
        return QFile::decodeName(out);
    };
    QString best;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        const QString point = unescaped(fields.at(4));
        const bool above = point == QLatin1String("/") || real == point || real.startsWith(point + u'/');
        if (above && point.size() > best.size())
            best = point;
    }
    return best;
}

// True when accounts other than the folder's owner may write the folder that holds the file: its group
// (unless it is the owner's own group, named as the owner and without other members) or everyone. Copies
// of those accounts may run on other computers; the folder's records say nothing that only its owner
// could have written.
bool othersMayWrite(const DatabaseFolder& folder)
{
    struct stat st
    {
    };
    if (::fstat(folder.handle(), &st) != 0)
        return true;
    if (st.st_mode & S_IWOTH)
        return true;
    if (!(st.st_mode & S_IWGRP))
        return false;
    std::vector<char> buf(16384);
    struct passwd pw
    {
    };
    struct passwd* owner = nullptr;
    struct group gr
    {
    };
    struct group* team = nullptr;
    if (::getpwuid_r(st.st_uid, &pw, buf.data(), buf.size() / 2, &owner) != 0 || !owner ||
        ::getgrgid_r(st.st_gid, &gr, buf.data() + buf.size() / 2, buf.size() / 2, &team) != 0 || !team)
        return true;
    if (std::strcmp(team->gr_name, owner->pw_name) != 0)
        return true;
    for (char** member = team->gr_mem; member && *member; ++member)
        if (std::strcmp(*member, owner->pw_name) != 0)
            return true;
    return false;
}

// Readers and writers of the program's database on a disk known to be local: the write-ahead log, in which
// a report's long read holds no writer back. Its index lives in a file every machine maps in its own
// memory, so wherever the file may be reached from another machine (a share, a file system not known to be
// local, the installation's shared folder, a roster listing another machine) the rollback journal stays,
// and a file still in log mode is refused for writing rather than shared unsafely. Other files keep the
// rollback journal. Where locks may not reach the other copies (FUSE, unknown file systems) the journal
// is never switched: a switch folds and removes a log another copy may hold. Returns why the file is
// refused, or nothing.
QString chooseJournal(const QSqlDatabase& db, const DatabaseFolder& folder, bool readOnly, bool programs,
                      bool onShare)
{
    const QString& file = folder.path();
    if (!folder.locksReachEveryCopy()) {
        if (journalMode(db) == QLatin1String("wal"))
            return kBlindInLogMode.arg(file, folder.fileSystemType());
        return {};
    }
    QString mode;
    if (readOnly) {
        mode = journalMode(db);
    } else if (!onShare && programs && !rosterHasOtherMachine(folder)) {
        mode = journalMode(db, QStringLiteral("WAL"));
        // A copy on another machine that came in meanwhile opened the file in the rollback journal.
        if (mode == QLatin1String("wal") && rosterHasOtherMachine(folder))
            mode = journalMode(db, QStringLiteral("DELETE"));
    } else {
        mode = journalMode(db, QStringLiteral("DELETE"));
    }
    if (mode != QLatin1String("wal"))
        return {};
    if (onShare)
        return kHeldInLogMode.arg(file);
    // The switch back fails while a copy on this machine holds the file in log mode.
    if (!readOnly && rosterHasOtherMachine(folder))
        return kSharedInLogMode.arg(file);
    return {};
}

// Every entry SQLite or the program opens beside the file, looked at by name: a pipe there would stop
// SQLite's hot-journal check for good, a link would be written through. Throws naming the first one found.
void checkCompanions(const QString& file, const QString& real)
{
    for (const QString& entry : ConnectionAdapter::companions(real)) {
        const QString why = ShareFiles::checkBeside(entry);
        if (!why.isEmpty())
            cannotOpen(QStringLiteral("The database file '%1' cannot be opened: %2. Remove it, then try "
                                      "again.")
                           .arg(file, why));
    }
}

// A MariaDB or MySQL session as the program uses it, whichever driver reaches it. False, with why, for a
// server the program cannot use.
bool prepareServerSession(const QSqlDatabase& db, const QString& server, QString* why)
{
    QSqlQuery q(db);
    int lower = -1;
    if (q.exec(QStringLiteral("SELECT @@lower_case_table_names")) && q.next())
        lower = q.value(0).toInt();
    // Read committed, as the file database behaved: a locking read takes no gap locks, so two copies
    // drawing the next key queue on the last row instead of deadlocking on the gap after it.
    q.exec(QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED"));
    q.exec(QStringLiteral("SET SESSION innodb_lock_wait_timeout = %1")
               .arg(ConnectionAdapter::lockWaitSeconds()));
    if (lower == 0) {
        *why = QStringLiteral("The database server on '%1' tells table names apart by letter case "
                              "(lower_case_table_names = 0). The program needs a server that runs "
                              "with lower_case_table_names = 1.")
                   .arg(server);
        return false;
    }
    return true;
}

void removeConnection(const QString& name)
{
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

QList<ConnectionAdapter::Item> ConnectionAdapter::parseItems(const QString& s)
{
    QList<Item> items;
    const int n = int(s.size());
    int i = 0;
    while (i < n) {
        while (i < n && (s.at(i).isSpace() || s.at(i) == u';'))
            ++i;
        if (i >= n)
            break;
        const int eq = int(s.indexOf(u'=', i));
        const int semi = int(s.indexOf(u';', i));
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            const QString bad = s.mid(i, semi < 0 ? -1 : semi - i).trimmed();
            throw AppError(ErrNo::CannotOpenDatabase,
                           QStringLiteral("The connection string is not valid: the item '%1' has no value. "
                                          "A value holding \";\" must be quoted.")
                               .arg(bad),
                           QStringLiteral("DbConnection.Open"));
        }
        Item item;
        item.key = s.mid(i, eq - i).trimmed();
        i = eq + 1;
        while (i < n && s.at(i) == u' ')
            ++i;
        if (i < n && (s.at(i) == u'{' || s.at(i) == u'"' || s.at(i) == u'\'')) {
            const QChar close = s.at(i) == u'{' ? u'}' : s.at(i);
            ++i;
            bool closed = false;
            while (i < n) {
                if (s.at(i) == close) {
                    if (i + 1 < n && s.at(i + 1) == close) {
                        item.value += close;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                item.value += s.at(i++);
            }
            if (!closed)
                throw AppError(ErrNo::CannotOpenDatabase,
                               QStringLiteral("The connection string is not valid: the value of '%1' has no "
                                              "closing quote.")
                                   .arg(item.key),
                               QStringLiteral("DbConnection.Open"));
            while (i < n && s.at(i) != u';') {
                if (!s.at(i).isSpace())
                    throw AppError(ErrNo::CannotOpenDatabase,
                                   QStringLiteral("The connection string is not valid: text follows the "
                                                  "quoted value of '%1'.")
                                       .arg(item.key),
                                   QStringLiteral("DbConnection.Open"));
                ++i;
            }
        } else {
            const int end = semi < 0 ? n : semi;
            item.value = s.mid(i, end - i).trimmed();
            i = end;
        }
        items << item;
    }
    return items;
}

QString ConnectionAdapter::itemValue(const QString& connectString, const QString& key)
{
    QString k = key.trimmed();
    if (k.endsWith(u'='))
        k.chop(1);
    for (const auto& it : parseItems(connectString)) {
        if (it.key.compare(k, Qt::CaseInsensitive) == 0)
            return it.value;
    }
    return {};
}

QString ConnectionAdapter::quoteValue(const QString& v, bool odbcStyle)
{
    const bool needs = v.contains(u';') || v.contains(u'{') || v.contains(u'}') || v.contains(u'"') ||
                       v.contains(u'\'') || v != v.trimmed();
    if (!needs)
        return v;
    if (odbcStyle) {
        QString q = v;
        q.replace(u'}', QLatin1String("}}"));
        return u'{' + q + u'}';
    }
    QString q = v;
    q.replace(u'"', QLatin1String("\"\""));
    return u'"' + q + u'"';
}

QString ConnectionAdapter::masked(const QString& connectString)
{
    QList<Item> items;
    try {
        items = parseItems(connectString);
    } catch (const AppError&) {
        return QStringLiteral("(connection string not readable)");
    }
    QStringList parts;
    for (const auto& it : items)
        parts << it.key + u'=' +
                     (isPasswordKey(it.key) ? QStringLiteral("****") : quoteValue(it.value, true));
    return parts.join(u';');
}

ConnectionAdapter::Target ConnectionAdapter::targetOf(const QString& connectString)
{
    const QList<Item> items = parseItems(connectString);
    const QString provider = value(items, "Provider");
    if (!provider.isEmpty())
        return provider.startsWith(QLatin1String("Microsoft.Jet.OLEDB"), Qt::CaseInsensitive)
                   ? Target::SQLiteFile
                   : Target::Unsupported;
    const QString driver = value(items, "DRIVER");
    if (driver.contains(QLatin1String("mysql"), Qt::CaseInsensitive) ||
        driver.contains(QLatin1String("mariadb"), Qt::CaseInsensitive))
        return Target::MySQL;
    if (!driver.isEmpty() || has(items, "DSN") || has(items, "FILEDSN"))
        return Target::ODBC;
    return Target::Unsupported;
}

int ConnectionAdapter::lockWaitSeconds()
{
    return s_lockWaitSeconds.loadRelaxed();
}

void ConnectionAdapter::setLockWaitSeconds(int seconds)
{
    s_lockWaitSeconds.storeRelaxed(seconds >= 1 && seconds <= 3600 ? seconds : DefaultLockWaitSeconds);
}

int ConnectionAdapter::serverWaitSeconds()
{
    return s_serverWaitSeconds.loadRelaxed();
}

void ConnectionAdapter::setServerWaitSeconds(int seconds)
{
    s_serverWaitSeconds.storeRelaxed(seconds >= 1 && seconds <= 3600 ? seconds : DefaultServerWaitSeconds);
}

QStringList ConnectionAdapter::companions(const QString& realFile)
{
    return {realFile + QStringLiteral("-journal"), realFile + QStringLiteral("-wal"),
            realFile + QStringLiteral("-shm"), ConnectionRoster::rosterFile(realFile),
            realFile + QStringLiteral("-writers")};
}

QStringList ConnectionAdapter::updateFolders(const QSqlDatabase& db)
{
    QStringList folders;
    QSqlQuery q(db);
    // A file without the table or the column records none.
    if (q.exec(QStringLiteral("SELECT UpdateAppDir FROM INIFile")))
        while (q.next())
            if (const QString folder = q.value(0).toString().trimmed(); !folder.isEmpty())
                folders << folder;
    q.finish();
    return folders;
}

void ConnectionAdapter::open(DbConnection& conn, const QString& connectString, int timeoutSeconds,
                             const DbConnection::JoinStep& join)
{
    const QList<Item> items = parseItems(connectString);
    conn.m_connectString = connectString;
    conn.m_timeoutSeconds = timeoutSeconds;
    conn.m_serial = ++s_serial;
    conn.m_name = QStringLiteral("marvolan-db-%1").arg(conn.m_serial);
    switch (targetOf(connectString)) {
    case Target::SQLiteFile:
        openSQLite(conn, items, join);
        break;
    case Target::MySQL:
        openMySQL(conn, items, timeoutSeconds);
        break;
    case Target::ODBC:
        openODBC(conn, connectString, items, timeoutSeconds);
        break;
    case Target::Unsupported:
        throw AppError(ErrNo::ProviderNotSupported, notSupportedText(), QStringLiteral("DbConnection.Open"));
    }
}

void ConnectionAdapter::openSQLite(DbConnection& conn, const QList<Item>& items,
                                   const DbConnection::JoinStep& join)
{
    const QString path = value(items, "Data Source");
    if (path.isEmpty())
        cannotOpen(QStringLiteral("The connection string names no database file (Data Source)."));
    const QFileInfo fi(path);
    if (!fi.exists())
        cannotOpen(QStringLiteral("Could not find file '%1'.").arg(path));
    if (!fi.isFile())
        cannotOpen(QStringLiteral("'%1' is not a database file.").arg(path));
    const bool readOnly = value(items, "Mode").compare(QLatin1String("Read"), Qt::CaseInsensitive) == 0;
    // Links resolved: every copy that reaches the file by another name finds the same journal, roster and
    // queue beside it.
    const QString real = fi.canonicalFilePath();
    if (real.isEmpty())
        cannotOpen(QStringLiteral("Could not find file '%1'.").arg(path));
    // Refused by its name before anything opens it.
    if (const QString companion = SqliteOwnFiles::companionRefusal(real); !companion.isEmpty())
        cannotOpen(QStringLiteral("The database file '%1' cannot be opened: %2").arg(path, companion));
    checkCompanions(path, real);
    // The file's folder, held by its handle, and the file in it tell which file system holds it (links and
    // bind mounts resolved); the file SQLite opens by name is checked to be this one once it is open, and
    // what lies beside it is reached through that handle from then on.
    QString folderWhy;
    const std::shared_ptr<const DatabaseFolder> folder = DatabaseFolder::open(real, &folderWhy);
    if (!folder)
        cannotOpen(QStringLiteral("Could not open the database file '%1': %2").arg(path, folderWhy));
    const bool notLocal = !modDatabase::isLocalFileSystemType(folder->fileSystemType());
    // mode=rw never creates a file, even if it vanishes between the check above and the open.
    const auto uriOf = [&real](bool ro) {
        return QStringLiteral("file:") + QString::fromLatin1(QUrl::toPercentEncoding(real, "/")) +
               (ro ? QStringLiteral("?mode=ro") : QStringLiteral("?mode=rw"));
    };
    // Through a file system whose locks may not meet the other copies' (FUSE, a type not known) the file is
    // first looked at read-only: a copy that may write takes another copy's journal, whose lock it cannot
    // see, for one left by a copy that ended, and plays it back under that copy.
    const bool blindWrite = !readOnly && !modDatabase::locksReachEveryCopy(folder->fileSystemType());
    SqliteOwnFiles::install();
    SqliteOwnFiles::takeRefusal();
    bool keepOutOfLog = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn.m_name);
        const auto refuse = [&](const QString& text) {
            db = QSqlDatabase();
            removeConnection(conn.m_name);
            // A file beside it the file layer would not use says more than SQLite's "unable to open".
            if (const QString refused = SqliteOwnFiles::takeRefusal(); !refused.isEmpty())
                cannotOpen(QStringLiteral("The database file '%1' cannot be opened: %2").arg(path, refused));
            cannotOpen(text);
        };
        const auto openAs = [&](bool ro) {
            db.setDatabaseName(uriOf(ro));
            db.setConnectOptions(
                QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(SqliteBusyTimeoutMs));
            SqliteOwnFiles::expect(folder.get());
            const bool isOpen = db.open();
            SqliteOwnFiles::expect(nullptr);
            if (!isOpen)
                refuse(QStringLiteral("Could not open the database file '%1': %2")
                           .arg(path, db.lastError().text()));
            struct stat opened
            {
            };
            if (::stat(QFile::encodeName(real).constData(), &opened) != 0 || !folder->isTheFile(opened) ||
                !folder->stillNamed())
                refuse(QStringLiteral("The database file '%1' was replaced while it was opened. Try again.")
                           .arg(path));
        };
        openAs(readOnly || blindWrite);
        // Where another copy's locks may not reach this one, the first read could rebuild the log's index
        // under that copy: a file in the log is refused before anything is read.
        if (!folder->locksReachEveryCopy() && headerSaysLog(db))
            refuse(kBlindInLogMode.arg(path, folder->fileSystemType()));
        // SQLite reads the file only at the first statement: a file that is no database fails here.
        QSqlQuery probe(db);
        if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
            const QString why = probe.lastError().databaseText();
            // SQLITE_BUSY or SQLITE_LOCKED, extended codes included: another program holds the file.
            const int code = probe.lastError().nativeErrorCode().toInt() & 0xff;
            probe = QSqlQuery();
            // Read-only, it cannot play back a journal it takes for left over: another copy's, in the middle
            // of a write this copy cannot see.
            if (blindWrite)
                refuse(kBlindWrite.arg(path, mountOf(real), folder->fileSystemType()));
            if (code == 5 || code == 6)
                refuse(QStringLiteral("The file '%1' is in use by another program, which holds it locked "
                                      "(%2). Close that program or wait until it is done, then try again.")
                           .arg(path, why));
            refuse(QStringLiteral("The file '%1' is not a valid database: %2").arg(path, why));
        }
        probe.finish();
        {
            // A large report's join and sort outgrow SQLite's page cache; its scratch tables then went
            // to temporary files, written and read back on every run.
            QSqlQuery pragma(db);
            pragma.exec(QStringLiteral("PRAGMA temp_store=MEMORY"));
            pragma.finish();
        }
        // Nothing is written beside a file before it proved to be the program's database; then the copy
        // joins the others, and only then chooses its journal, so that of two copies that come together at
        // least one sees the other.
        QSqlError lookFailed;
        const bool programs = holdsTickets(db, &lookFailed);
        if (lookFailed.isValid()) {
            // Read-only through such a mount, the look meets another copy's journal as one to play back:
            // taken for no program's file, the file would be opened for writing and that copy's save undone.
            if (blindWrite)
                refuse(kBlindWrite.arg(path, mountOf(real), folder->fileSystemType()));
            refuse(QStringLiteral("Could not read the database file '%1': %2").arg(path, lookFailed.text()));
        }
        // There this copy and another could write the program's database at once, each taking it for free:
        // it is not written. Another file (the copy's own settings) is written by this copy alone.
        if (blindWrite) {
            if (programs)
                refuse(kBlindWrite.arg(path, mountOf(real), folder->fileSystemType()));
            db.close();
            openAs(false);
        }
        if (!readOnly && programs && join) {
            try {
                join(*folder);
            } catch (const AppError&) {
                db = QSqlDatabase();
                removeConnection(conn.m_name);
                throw;
            }
            // Again under the roster's hold: what was planted between the first look and now.
            try {
                checkCompanions(path, real);
            } catch (const AppError& e) {
                refuse(e.text);
            }
        }
        bool onShare = notLocal || othersMayWrite(*folder);
        if (!onShare && programs) {
            const QStringList folders = updateFolders(db);
            onShare = std::any_of(folders.cbegin(), folders.cend(),
                                  [&](const QString& f) { return modDatabase::isInUpdateFolder(real, f); });
        }
        if (const QString refused = chooseJournal(db, *folder, readOnly, programs, onShare);
            !refused.isEmpty())
            refuse(refused);
        keepOutOfLog = onShare && programs && folder->locksReachEveryCopy();
        // A copy that may not share the log never follows another copy into it: its connection cannot open
        // the log (a statement that meets the file there fails instead), so it never holds the log that the
        // last copy must be alone with to switch the file back.
        if (programs && (onShare || !folder->locksReachEveryCopy()) &&
            journalMode(db) != QLatin1String("wal"))
            SqliteOwnFiles::withoutLog(mainFile(db));
        // Without it the busy time-out set above still holds, with SQLite's own steps.
        installBusyWait(db, SqliteBusyTimeoutMs);
        if (!JetFunctions::registerOn(db))
            refuse(QStringLiteral("The database functions could not be set up for '%1'.").arg(path));
        // A file of an older layout moves to the registered text order; one of a later layout is refused.
        QString why;
        FileLayout::Refusal refusal = FileLayout::Refusal::None;
        const FileLayout::Layout layout =
            FileLayout::prepareFile(db, real, readOnly, &why, FileLayout::TextOrderVersion, false, &refusal);
        if (layout == FileLayout::Layout::Later)
            refuse(QStringLiteral("'%1': %2").arg(path, why));
        if (layout == FileLayout::Layout::Older && !readOnly)
            WriteLog(QStringLiteral("The text order of '%1' could not be moved: %2").arg(path, why) +
                     (refusal == FileLayout::Refusal::Data
                          ? QStringLiteral(". Once the names it takes as one are told apart, run "
                                           "\"marvolan-setup --text-order %1\" to try the move again.")
                                .arg(real)
                          : QString()));
    }
    conn.m_engine = DbEngine::SQLite;
    conn.m_dialect = SqlTranslator::Dialect::SQLite;
    conn.m_folder = folder;
    conn.m_keepOutOfLog = keepOutOfLog;
}

bool ConnectionAdapter::leaveLog(DbConnection& conn)
{
    if (conn.m_engine != DbEngine::SQLite || !conn.m_keepOutOfLog || conn.m_inTransaction || !conn.isOpen() ||
        !conn.m_folder)
        return false;
    const QSqlDatabase db = conn.database();
    if (!headerSaysLog(db))
        return false;
    // The connection itself cannot open the log: a connection of its own tries the switch and closes at
    // once, so that this copy holds nothing the last copy's switch would wait for.
    const DatabaseFolder& folder = *conn.m_folder;
    const QString name = QStringLiteral("marvolan-leave-%1").arg(++s_serial);
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        other.setDatabaseName(QStringLiteral("file:") +
                              QString::fromLatin1(QUrl::toPercentEncoding(folder.path(), "/")) +
                              QStringLiteral("?mode=rw"));
        // Fails at once (the mode stays) while another copy still holds the log.
        other.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(LeaveLogWaitMs));
        struct stat opened
        {
        };
        // Opened through the folder the connection holds, as every open of the file is, not by a path looked
        // at again.
        SqliteOwnFiles::expect(&folder);
        const bool isOpen = other.open();
        SqliteOwnFiles::expect(nullptr);
        if (isOpen && ::stat(QFile::encodeName(folder.path()).constData(), &opened) == 0 &&
            folder.isTheFile(opened) && folder.stillNamed())
            journalMode(other, QStringLiteral("DELETE"));
        other.close();
    }
    removeConnection(name);
    return !headerSaysLog(db);
}

bool ConnectionAdapter::heldInLog(const DbConnection& conn)
{
    if (conn.m_engine != DbEngine::SQLite || !conn.m_keepOutOfLog || !conn.isOpen())
        return false;
    // Only a header read whole says so: a read that fails is the database's answer, for the caller to meet.
    sqlite3_file* file = mainFile(conn.database());
    unsigned char versions[2] = {0, 0};
    return file && file->pMethods->xRead(file, versions, 2, 18) == SQLITE_OK &&
           (versions[0] == 2 || versions[1] == 2);
}

void ConnectionAdapter::refuseWriteIntoLog(DbConnection& conn)
{
    if (conn.m_engine != DbEngine::SQLite || !conn.m_keepOutOfLog || !conn.m_folder ||
        !headerSaysLog(conn.database()))
        return;
    if (leaveLog(conn)) {
        WriteLog(QStringLiteral("'%1' was taken back out of the write-ahead log another copy had put it in.")
                     .arg(conn.m_folder->path()));
        return;
    }
    throw AppError(ErrNo::RecordLocked, kHeldInLogMode.arg(conn.m_folder->path()),
                   QStringLiteral("DbConnection.BeginTrans"));
}

bool ConnectionAdapter::settleJournal(const QString& file, QString* why)
{
    const QFileInfo fi(file);
    if (!fi.isFile()) {
        *why = QStringLiteral("'%1' is not a database file.").arg(file);
        return false;
    }
    for (const QString& entry : companions(ConnectionRoster::realFile(file))) {
        if (const QString refused = ShareFiles::checkBeside(entry); !refused.isEmpty()) {
            *why = refused;
            return false;
        }
    }
    SqliteOwnFiles::install();
    const auto folder = DatabaseFolder::open(ConnectionRoster::realFile(file), why);
    if (!folder)
        return false;
    const QString name = QStringLiteral("marvolan-settle-%1").arg(++s_serial);
    QString mode;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral("file:") +
                           QString::fromLatin1(QUrl::toPercentEncoding(fi.absoluteFilePath(), "/")) +
                           QStringLiteral("?mode=rw"));
        db.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(SqliteBusyTimeoutMs));
        // Where locks may not reach every copy, a log is never folded: another copy may hold it.
        if (db.open() && !folder->locksReachEveryCopy() && headerSaysLog(db))
            *why = kBlindInLogMode.arg(file, folder->fileSystemType());
        else if (db.isOpen())
            mode = journalMode(db, QStringLiteral("DELETE"));
        else
            *why = db.lastError().text();
        db.close();
    }
    removeConnection(name);
    if (mode == QLatin1String("delete"))
        return true;
    if (!mode.isEmpty() || why->isEmpty())
        *why = QStringLiteral("The write-ahead log of '%1' could not be folded into the file.").arg(file);
    return false;
}

void ConnectionAdapter::openMySQL(DbConnection& conn, const QList<Item>& items, int timeoutSeconds)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QMYSQL")))
        throw AppError(ErrNo::ProviderNotSupported, notSupportedText(), QStringLiteral("DbConnection.Open"));
    QString host = value(items, "SERVER");
    int port = 0;
    if (host.startsWith(u'[')) { // [v6 address]:port
        const int close = int(host.indexOf(u']'));
        if (close > 0) {
            const QString rest = host.mid(close + 1);
            if (rest.startsWith(u':'))
                port = rest.mid(1).toInt();
            host = host.mid(1, close - 1);
        }
    } else if (host.count(u':') == 1) {
        const int colon = int(host.indexOf(u':'));
        bool ok = false;
        port = host.mid(colon + 1).toInt(&ok);
        if (!ok || port <= 0 || port > 65535)
            cannotOpen(QStringLiteral("The server item '%1' holds no valid port.").arg(host));
        host = host.left(colon);
    }
    if (const QString p = value(items, "PORT"); !p.isEmpty())
        port = p.toInt();
    if (host.isEmpty())
        host = QStringLiteral("localhost");
    const QString database = value(items, "DATABASE");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), conn.m_name);
        db.setHostName(host);
        if (port > 0)
            db.setPort(port);
        db.setDatabaseName(database);
        db.setUserName(value(items, "UID"));
        db.setPassword(value(items, "PWD"));
        // Found rows: an UPDATE that writes the values a row already holds still counts that row, so an
        // unchanged save is no conflict. Read and write time-outs: a server that stops answering is a
        // lost link after the wait, not a hang. The client waits for the server's greeting as long as for
        // the connect, so a silent server's connect is bounded by the same wait. A link for a long read
        // waits for its rows as long as the server works on them: its reader watches the server.
        const int wait = serverWaitSeconds();
        const int connectWait = std::min(timeoutSeconds > 0 ? timeoutSeconds : 30, wait);
        db.setConnectOptions(
            QStringLiteral("CLIENT_FOUND_ROWS;MYSQL_OPT_CONNECT_TIMEOUT=%1;%3MYSQL_OPT_WRITE_TIMEOUT=%2")
                .arg(connectWait)
                .arg(wait)
                .arg(conn.m_longRead ? QString() : QStringLiteral("MYSQL_OPT_READ_TIMEOUT=%1;").arg(wait)));
        if (!db.open()) {
            const QString why = db.lastError().databaseText().isEmpty() ? db.lastError().text()
                                                                        : db.lastError().databaseText();
            db = QSqlDatabase();
            removeConnection(conn.m_name);
            cannotOpen(QStringLiteral("Could not connect to the database '%1' on the server '%2': %3")
                           .arg(database, host + (port > 0 ? u':' + QString::number(port) : QString()), why));
        }
        if (QString why; !prepareServerSession(db, host, &why)) {
            db = QSqlDatabase();
            removeConnection(conn.m_name);
            cannotOpen(why);
        }
    }
    conn.m_engine = DbEngine::MySQL;
    conn.m_dialect = SqlTranslator::Dialect::MySQL;
}

void ConnectionAdapter::openODBC(DbConnection& conn, const QString& connectString, const QList<Item>& items,
                                 int timeoutSeconds)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
        throw AppError(ErrNo::ProviderNotSupported, notSupportedText(), QStringLiteral("DbConnection.Open"));
    const int wait = serverWaitSeconds();
    const int connectWait = std::min(timeoutSeconds > 0 ? timeoutSeconds : 30, wait);
    // The driver the string leads to decides the options it is given; when the string does not say,
    // the driver that answers does, and the connection is made once more with its options.
    OdbcRoute::Driver driver = OdbcRoute::driverOf(OdbcRoute::driverFile(connectString));
    // The program's file database opens directly: the SQLite3 driver lacks its connection's text order.
    if (driver == OdbcRoute::Driver::SQLite3)
        throw AppError(ErrNo::ProviderNotSupported, OdbcRoute::sqliteText(connectString),
                       QStringLiteral("DbConnection.Open"));
    for (int attempt = 0;; ++attempt) {
        // QODBC puts "DSN=" before a name that holds neither DRIVER= nor SERVER=.
        QString name = OdbcRoute::withOptions(connectString.trimmed(), driver, connectWait, wait);
        if (!has(items, "DRIVER") && !has(items, "SERVER") && !has(items, "FILEDSN") &&
            name.startsWith(QLatin1String("DSN="), Qt::CaseInsensitive))
            name = name.mid(4);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), conn.m_name);
        db.setDatabaseName(name);
        db.setConnectOptions(
            QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1").arg(connectWait));
        if (!db.open()) {
            const QString why = db.lastError().text();
            db = QSqlDatabase();
            removeConnection(conn.m_name);
            // IM002: no such data source or driver on this machine
            if (why.contains(QLatin1String("IM002")) ||
                why.contains(QLatin1String("not found"), Qt::CaseInsensitive) ||
                why.contains(QLatin1String("Can't open lib"), Qt::CaseInsensitive))
                throw AppError(ErrNo::ProviderNotSupported, notSupportedText() + QStringLiteral(": ") + why,
                               QStringLiteral("DbConnection.Open"));
            cannotOpen(QStringLiteral("Could not open the data source: %1").arg(why));
        }
        const OdbcRoute::Answer answer = OdbcRoute::ask(db);
        const auto refuse = [&](const QString& why) {
            db = QSqlDatabase();
            removeConnection(conn.m_name);
            cannotOpen(why);
        };
        if (const QString untested = answer.driver == OdbcRoute::Driver::SQLite3
                                         ? OdbcRoute::sqliteText(connectString)
                                         : OdbcRoute::untestedText(answer);
            !untested.isEmpty()) {
            db = QSqlDatabase();
            removeConnection(conn.m_name);
            throw AppError(ErrNo::ProviderNotSupported, untested, QStringLiteral("DbConnection.Open"));
        }
        if (answer.driver != driver && attempt == 0) {
            driver = answer.driver;
            db = QSqlDatabase();
            removeConnection(conn.m_name);
            continue;
        }
        if (answer.driver == OdbcRoute::Driver::MariaDB) {
            const QString source = has(items, "SERVER") ? value(items, "SERVER") : value(items, "DSN");
            QString why;
            if (!prepareServerSession(db, source, &why))
                refuse(why);
            // Without a database every table of the program would be missing.
            QSqlQuery q(db);
            const bool named = q.exec(QStringLiteral("SELECT DATABASE()")) && q.next() && !q.isNull(0);
            q = QSqlQuery();
            if (!named)
                refuse(QStringLiteral("The data source '%1' names no database. Add DATABASE=<name> to the "
                                      "connection string or to the data source.")
                           .arg(source));
            conn.m_dialect = SqlTranslator::Dialect::MySQL;
        } else {
            conn.m_dialect = SqlTranslator::Dialect::SQLite;
        }
        break;
    }
    conn.m_engine = DbEngine::ODBC;
}
