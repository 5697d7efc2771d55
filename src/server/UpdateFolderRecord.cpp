/*
 * Reads and writes the one-row UpdateFolder table of a control database, each time first checking
 * with untrusted that the file and its folder are owned and writable only as required. read
 * returns the folder only when the file passes, the query finds a row and the value is an absolute
 * path. write first checks that its folder can be opened from /, then replaces the table's
 * contents inside one transaction.
 */
#include "server/UpdateFolderRecord.h"

#include "common/AppError.h"
#include "common/AppGlobals.h"
#include "common/ShareFiles.h"
#include "data/DatabaseSetup.h"
#include "data/DbConnection.h"
#include "data/modOpenControlDB.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why the control database cannot be trusted to hold the folder ("" when it can): checked on the open
// file, in its folder reached by handles.
QString untrusted(const QString& controlFile)
{
    const QFileInfo info(controlFile);
    QString why;
    // The folder is opened by ShareFiles::openStart and the file relative to that handle, so both
    // fstat calls describe what was opened, not a path that could change between checks.
    const int folder = ShareFiles::openStart(info.absolutePath(), &why);
    if (folder < 0)
        return why;
    struct stat dir
    {
    };
    struct stat file
    {
    };
    const int fd = ShareFiles::openRegularAt(folder, info.fileName(), &why, true);
    // When the file cannot be opened, why keeps the reason the open gave and none of the checks
    // below run.
    if (fd >= 0 && (::fstat(folder, &dir) != 0 || ::fstat(fd, &file) != 0))
        why = QString::fromLocal8Bit(std::strerror(errno));
    else if (fd >= 0 && (dir.st_mode & (S_IWGRP | S_IWOTH)))
        why = "its folder '" + info.absolutePath() + "' may be written by others than root and its owner";
    else if (fd >= 0 && file.st_uid != 0 && file.st_uid != ::geteuid())
        why = QStringLiteral("it belongs to account %1").arg(file.st_uid);
    else if (fd >= 0 && (file.st_mode & (S_IWGRP | S_IWOTH)))
        why = QStringLiteral("others may write it (mode %1)").arg(file.st_mode & 07777, 4, 8, QChar('0'));
    if (fd >= 0)
        ::close(fd);
    ::close(folder);
    // Each reason is prefixed with the file's path; an empty result means every check passed.
    return why.isEmpty() ? QString() : "'" + controlFile + "': " + why;
}

constexpr char kCreate[] = "CREATE TABLE IF NOT EXISTS UpdateFolder (Folder TEXT NOT NULL)";

} // namespace

// The program folder's own .CFG wins when it exists or when no control database is set; otherwise
// the opened one is used.
QString UpdateFolderRecord::controlFile()
{
    const QString own = gstrAppPath + gstrEXEName + ".CFG";
    return gstrControlDBFile.isEmpty() || QFileInfo::exists(own) ? own : gstrControlDBFile;
}

QString UpdateFolderRecord::read(const QString& controlFile, QString* why)
{
    QString refused = untrusted(controlFile);
    QString folder;
    if (refused.isEmpty()) {
        try {
            const DbConnectionPtr conn =
                DbConnection::open(DatabaseSetup::sqliteConnectString(controlFile), 30);
            {
                QSqlQuery q(conn->database());
                // Only the first row is read; write keeps at most one. A missing table makes exec
                // fail, which leaves folder empty without a reason.
                if (q.exec(QStringLiteral("SELECT Folder FROM UpdateFolder")) && q.next())
                    folder = q.value(0).toString();
            }
            conn->close();
        } catch (const AppError& e) {
            refused = "'" + controlFile + "': " + e.text;
        }
    }
    if (why)
        *why = refused;
    // A relative value in the table is dropped without any reason in why.
    return refused.isEmpty() && QDir::isAbsolutePath(folder) ? folder : QString();
}

QString UpdateFolderRecord::write(const QString& controlFile, const QString& folder)
{
    if (!QDir::isAbsolutePath(folder))
        return "'" + folder + "' is not an absolute folder";
    QString why;
    // Only whether folder can be reached by handles from / is checked; the handle is closed at
    // once.
    const int fd = ShareFiles::openStart(folder, &why);
    if (fd < 0)
        return why;
    ::close(fd);
    why = untrusted(controlFile);
    if (!why.isEmpty())
        return why;
    // Stored clean and with a trailing slash: "/srv/app/./upd" becomes "/srv/app/upd/".
    const QString clean = QDir::cleanPath(folder) + '/';
    try {
        const DbConnectionPtr conn = DbConnection::open(DatabaseSetup::sqliteConnectString(controlFile), 30);
        {
            QSqlDatabase db = conn->database();
            QSqlQuery q(db);
            // Create, delete and insert run in one transaction, so the table ends holding only the
            // new row or, on a failure, what it held before.
            const bool ok = db.transaction() && q.exec(QString::fromLatin1(kCreate)) &&
                            q.exec(QStringLiteral("DELETE FROM UpdateFolder")) &&
                            q.prepare(QStringLiteral("INSERT INTO UpdateFolder (Folder) VALUES (?)"));
            if (ok)
                q.addBindValue(clean);
            if (!ok || !q.exec() || !db.commit()) {
                why = "'" + controlFile + "': " + q.lastError().text();
                db.rollback();
            }
        }
        conn->close();
    } catch (const AppError& e) {
        why = "'" + controlFile + "': " + e.text;
    }
    return why;
}
