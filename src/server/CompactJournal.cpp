/*
 * Keeps a small JSON journal beside a database while an upgrade compacts it, so an upgrade cut
 * short can be undone at the next start. begin() writes the journal under a temporary name, takes
 * an open-file-description write lock on it and renames it into place without replacing an
 * existing one; finish() removes it. recover() acts only on a journal that no process holds locked
 * and that names this database. It removes the compact's copy folders, renames the backup back
 * when the live name no longer holds the recorded file, restores the version row and deletes the
 * journal. Names are resolved against one directory descriptor throughout.
 */
#include "server/CompactJournal.h"

#include "common/AppError.h"
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "common/ShareFiles.h"
#include "data/ConnectionRoster.h"
#include "data/DbConnection.h"
#include "data/modDatabase.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Far more than a journal takes.
constexpr qint64 kMaxJournalBytes = 64 * 1024;

QByteArray encoded(const QString& name)
{
    return QFile::encodeName(name);
}

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Rejects empty names, the dot entries, path separators and NUL, so the backup name read from a
// journal stays a single entry of the folder.
bool isPlainName(const QString& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains(QChar(0));
}

// The identity of the entry name of dir, a regular file ("" when it is missing or anything else).
QString fileIdAt(int dir, const QString& name)
{
    struct stat st
    {
    };
    if (::fstatat(dir, encoded(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return {};
    // Device and inode joined as "dev:ino". begin records this value for the database, and recover
    // compares the live and backup names against it.
    return QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
}

// True when the entry name of dir is the file open as fd.
bool namesFile(int dir, const QString& name, int fd)
{
    struct stat entry
    {
    };
    struct stat open
    {
    };
    // False when either stat fails or the name now refers to another file, for example one renamed
    // over it after fd was opened.
    return ::fstatat(dir, encoded(name).constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(fd, &open) == 0 && entry.st_dev == open.st_dev && entry.st_ino == open.st_ino;
}

// An open-file-description lock on the whole file: it goes with the process that holds it, however it ends.
bool lockWhole(int fd, short type)
{
    // A zeroed flock has start 0 and length 0, which covers the whole file. F_OFD_SETLK does not
    // wait, so a conflicting lock fails at once.
    struct flock lock
    {
    };
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// The entries of dir whose names begin with prefix.
QStringList entriesStarting(int dir, const QString& prefix)
{
    QStringList out;
    // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
    // used and dir stays open for the caller.
    const int listed = ::dup(dir);
    DIR* d = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!d) {
        if (listed >= 0)
            ::close(listed);
        return out;
    }
    while (const dirent* e = ::readdir(d)) {
        const QString name = QFile::decodeName(e->d_name);
        if (name.startsWith(prefix))
            out << name;
    }
    ::closedir(d);
    return out;
}

// The new journal a run cut short while writing it left: removed once nobody holds it.
void removeUnheld(int dir, const QString& name)
{
    // O_NOFOLLOW refuses a link and O_NONBLOCK keeps a FIFO from blocking. The read lock fails
    // while a writer holds its write lock, and namesFile makes sure the name still refers to the
    // file that was checked before it is unlinked.
    const int fd = ::openat(dir, encoded(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st
    {
    };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && lockWhole(fd, F_RDLCK) && namesFile(dir, name, fd))
        ::unlinkat(dir, encoded(name).constData(), 0);
    ::close(fd);
}

} // namespace

QString CompactJournal::fileName(const QString& databaseName)
{
    // For example, "data.mdb" gives ".data.mdb.compact".
    return "." + databaseName + ".compact";
}

CompactJournal::~CompactJournal()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_dir >= 0)
        ::close(m_dir);
}

// Returns null with why set on failure, so why must be non-null. On success the journal is in
// place and its write lock stays held until finish or destruction, which is what tells recover
// that the upgrade is running.
std::unique_ptr<CompactJournal> CompactJournal::begin(const QString& databaseFile, const Entry& entry,
                                                      QString* why)
{
    const QFileInfo fi(databaseFile);
    std::unique_ptr<CompactJournal> j(new CompactJournal);
    j->m_dir = ShareFiles::openStart(fi.absolutePath(), why);
    if (j->m_dir < 0)
        return nullptr;
    // Records the identity of the original database file, so recover can tell which name holds it.
    const QString id = fileIdAt(j->m_dir, fi.fileName());
    if (id.isEmpty()) {
        *why = "'" + databaseFile + "' is not a database file";
        return nullptr;
    }
    j->m_name = fileName(fi.fileName());
    const QString made = j->m_name + ".new";
    // A ".new" left by an earlier cut-short begin would make the O_EXCL create below fail.
    removeUnheld(j->m_dir, made);
    const unsigned mode = ShareFiles::modeIn(j->m_dir, 0644 | ShareFiles::OwnerWritesOnly);
    j->m_fd = ::openat(j->m_dir, encoded(made).constData(),
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
    const QByteArray bytes = QJsonDocument(QJsonObject{{"database", fi.fileName()},
                                                       {"backup", entry.backup},
                                                       {"version", entry.version},
                                                       {"id", id}})
                                 .toJson(QJsonDocument::Compact);
    // fchmod sets the mode exactly, since openat's mode is reduced by the umask. The fsync puts
    // the content on disk before the rename makes the name visible.
    bool ok = j->m_fd >= 0 && ::fchmod(j->m_fd, mode_t(mode)) == 0 && lockWhole(j->m_fd, F_WRLCK) &&
              ShareFiles::writeAll(j->m_fd, bytes.constData(), bytes.size()) && ::fsync(j->m_fd) == 0;
    // An earlier run's journal is never written over: that run is undone first.
    ok = ok && ::renameat2(j->m_dir, encoded(made).constData(), j->m_dir, encoded(j->m_name).constData(),
                           RENAME_NOREPLACE) == 0;
    // errno comes from whichever step failed first. The temporary file is removed only if this run
    // created it.
    if (!ok) {
        *why = "the journal '" + fi.absolutePath() + "/" + j->m_name + "' could not be written: " +
               (errno == EEXIST ? QStringLiteral("an earlier upgrade's journal is there") : reason(errno));
        if (j->m_fd >= 0)
            ::unlinkat(j->m_dir, encoded(made).constData(), 0);
        return nullptr;
    }
    (void)::fsync(j->m_dir);
    return j;
}

bool CompactJournal::finish(QString* why)
{
    bool ok = true;
    // Removes the name only while it still refers to the file written here; a name that now refers
    // to something else is left and still counts as success. Closing the descriptor releases the
    // write lock.
    if (namesFile(m_dir, m_name, m_fd) && ::unlinkat(m_dir, encoded(m_name).constData(), 0) != 0) {
        ok = false;
        *why = "the journal '" + m_name + "' could not be removed: " + reason(errno);
    }
    (void)::fsync(m_dir);
    ::close(m_fd);
    m_fd = -1;
    return ok;
}

// Returns Nothing when there is no journal or it is in use, Stuck with told set when the journal
// cannot be carried out, and Undone after the database is restored.
CompactJournal::Outcome CompactJournal::recover(const QString& databaseFile, QString* told, const Log& log)
{
    const auto say = [&](const QString& text) {
        if (log)
            log(text);
    };
    const QFileInfo fi(databaseFile);
    const QString database = fi.fileName();
    QString why;
    const int dir = ShareFiles::openStart(fi.absolutePath(), &why);
    // A folder that cannot be opened yields Nothing, not Stuck.
    if (dir < 0)
        return Outcome::Nothing;
    const QString name = fileName(database);
    removeUnheld(dir, name + ".new");
    const int fd = ::openat(dir, encoded(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // Saved at once, before later calls can change errno.
    const int opened = errno;
    // Builds the message, logs it and closes whatever is open, so each failure below is a single
    // return.
    const auto stuck = [&](const QString& text) {
        *told = "A database upgrade of '" + databaseFile +
                "' was cut short and could not be undone: " + text + ". Its journal '" + name +
                "' stays; start the program again once that is put right.";
        say(*told);
        if (fd >= 0)
            ::close(fd);
        ::close(dir);
        return Outcome::Stuck;
    };
    if (fd < 0 && opened != ENOENT)
        return stuck(reason(opened));
    if (fd < 0) {
        ::close(dir);
        return Outcome::Nothing;
    }
    struct stat st
    {
    };
    // A single link and a bounded size are required, so a hard-linked or oversized entry is
    // refused before it is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_size > kMaxJournalBytes)
        return stuck(QStringLiteral("the journal is not a file of its own"));
    if (!lockWhole(fd, F_RDLCK)) {
        // The upgrade that wrote it is still running.
        say("A database upgrade of '" + databaseFile + "' is running: its journal is left to it");
        ::close(fd);
        ::close(dir);
        return Outcome::Nothing;
    }
    // The name was removed or replaced after the open; this run leaves it.
    if (!namesFile(dir, name, fd)) {
        ::close(fd);
        ::close(dir);
        return Outcome::Nothing;
    }
    if (const QString refused = ShareFiles::programFileRefusal(fd, dir); !refused.isEmpty())
        return stuck("the journal is not trusted (" + refused + ")");
    QByteArray bytes(qsizetype(st.st_size), '\0');
    if (::pread(fd, bytes.data(), size_t(bytes.size()), 0) != ssize_t(bytes.size()))
        return stuck("the journal cannot be read: " + reason(errno));
    // Bytes that are not a JSON object give an empty object, which fails the checks below.
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    const QString backup = root.value("backup").toString();
    const QString version = root.value("version").toString();
    const QString id = root.value("id").toString();
    if (root.value("database").toString() != database || !isPlainName(backup) || id.isEmpty())
        return stuck(QStringLiteral("the journal is not a journal of this database's upgrade"));
    say("A database upgrade of '" + databaseFile + "' was cut short: it is undone");

    QStringList done;
    // The compact's private folders, with the backup's second name and the copy half made.
    for (const QString& folder : entriesStarting(dir, "." + database + ".copy-")) {
        struct stat f
        {
        };
        if (::fstatat(dir, encoded(folder).constData(), &f, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(f.st_mode))
            continue;
        if (!ShareFiles::removeTreeAt(dir, folder))
            // It holds a second name of the backup: the database is not put back with a name elsewhere.
            return stuck("the update's folder '" + folder +
                         "' could not be removed by this account; the next start of the account that ran "
                         "the update undoes it");
        say("The update's folder '" + folder + "' was removed");
    }
    std::unique_ptr<ConnectionRoster> hold;
    // The live name no longer holds the original file. The original must then be under the backup
    // name, or there is nothing to put back.
    if (fileIdAt(dir, database) != id) {
        if (fileIdAt(dir, backup) != id)
            return stuck("the database is neither under its name nor under the backup's name '" + backup +
                         "'");
        // No copy may open what stands under the live name while the database is put back.
        hold = ConnectionRoster::takeExclusive(databaseFile);
        if (!hold)
            return stuck(QStringLiteral("copies are connected to it"));
        // What stands under the live name is the compact's copy, never used: its companions go with it.
        for (const char* suffix : {"-wal", "-shm", "-journal"}) {
            const QString companion = database + QLatin1String(suffix);
            if (!fileIdAt(dir, companion).isEmpty())
                ::unlinkat(dir, encoded(companion).constData(), 0);
        }
        // renameat replaces the compact's copy under the live name with the original.
        if (::renameat(dir, encoded(backup).constData(), dir, encoded(database).constData()) != 0)
            return stuck("the backup '" + backup + "' could not be renamed back: " + reason(errno));
        (void)::fsync(dir);
        done << "the database is back under its name from the backup '" + backup + "'";
        say("The backup '" + backup + "' was renamed back to '" + database + "'");
    }
    try {
        DbConnectionPtr conn = DbConnection::open(
            ConnectionString(ProviderIndex::Jet40, databaseFile, gstrDBPassword, {}, {}, {}));
        // Only a row still marked "0.0" is changed, so a repeated recovery writes nothing and adds
        // no note.
        const int written =
            conn->execute(QStringLiteral("UPDATE INIFile SET Version = ? WHERE Version = '0.0'"), {version});
        conn->close();
        if (written > 0) {
            done << "its version is " + version + " again (the maintenance mark is cleared)";
            say("Database Version ID put back to " + version);
        }
    } catch (const AppError& e) {
        return stuck("its version could not be written back: " + e.text);
    }
    // Released after the version is written back, so copies can connect again.
    hold.reset();
    // A journal that cannot be removed is only logged; the outcome stays Undone.
    if (::unlinkat(dir, encoded(name).constData(), 0) != 0)
        say("The journal '" + name + "' could not be removed: " + reason(errno));
    (void)::fsync(dir);
    ::close(fd);
    ::close(dir);
    *told = "A database upgrade of '" + databaseFile + "' was cut short. It was undone" +
            (done.isEmpty() ? QString() : ": " + done.join("; ")) + ".";
    say(*told);
    return Outcome::Undone;
}

void CompactJournal::recoverAtStart()
{
    const QString file = modDatabase::databaseFile(gstrDBConnect);
    if (file.isEmpty())
        return;
    QString told;
    // Only a Stuck or Undone outcome is shown to the user; a missing or running journal stays
    // silent.
    if (recover(file, &told, [](const QString& text) { WriteLog(text); }) == Outcome::Nothing)
        return;
    msgService().msgBox(told, Mb::OKOnly | Mb::Exclamation, gstrAppTitle);
}
