#include "server/ControlDatabaseRepoint.h"

#include "common/AppError.h"
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "data/ConnectionAdapter.h"
#include "data/DbConnection.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "server/DatabaseFileCopy.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <functional>

#include <sys/stat.h>

namespace {

struct Parts
{
    QString dataSource, password, server, loginId;
};

Parts connectionParts(const QString& serverDir)
{
    Parts p;
    switch (glngProviderIndex) {
    case ProviderIndex::Jet351:
    case ProviderIndex::Jet40: {
        // Only a file database moves: to the server directory, under its own file name.
        const QString ds = ParseDBConnect(gstrDBConnect, QStringLiteral("Data Source="));
        p.dataSource = serverDir + ds.mid(ds.lastIndexOf('/') + 1);
        p.password = gstrDBPassword;
        break;
    }
    case ProviderIndex::SqlServer:
    case ProviderIndex::MySQL:
        // A server database is rebuilt from its own server (MariaDB's with its port), database and account.
        p.dataSource = ParseDBConnect(gstrDBConnect, QStringLiteral("Database="));
        p.password = ParseDBConnect(gstrDBConnect, QStringLiteral("PWD="));
        p.server = ParseDBConnect(gstrDBConnect, QStringLiteral("Server="));
        p.loginId = ParseDBConnect(gstrDBConnect, QStringLiteral("UID="));
        break;
    case ProviderIndex::Oracle:
        p.password = ParseDBConnect(gstrDBConnect, QStringLiteral("Password="));
        p.server = ParseDBConnect(gstrDBConnect, QStringLiteral("Data Source="));
        p.loginId = ParseDBConnect(gstrDBConnect, QStringLiteral("User ID="));
        break;
    default:
        break;
    }
    return p;
}

// Every copy reads the installation's folder from the database it uses, so a copy set up anywhere knows
// where to take its updates from. The row of this program, else (a database of one program) every row.
void recordUpdateFolder(const std::function<void(const QString&, const QVariantList&)>& execute,
                        const std::function<bool()>& ownRow, const QString& folder)
{
    if (ownRow())
        execute(QStringLiteral("UPDATE INIFile SET UpdateAppDir = ? WHERE ProgramName = ?"),
                {folder, gstrEXEName});
    else
        execute(QStringLiteral("UPDATE INIFile SET UpdateAppDir = ?"), {folder});
}

// A database file in the server directory records the folder before the program first opens it: the
// program's open reads it there and keeps the rollback journal, so the share never holds a log that a
// copy updating from it could carry away. Written through a connection of its own that never leaves the
// rollback journal (the program's would choose the log, the folder not being recorded yet). Empty, or
// why the file could not take it.
QString recordUpdateFolderInFile(const QString& file, const QString& folder)
{
    QString why;
    // Its companions looked at, and whatever log it has folded in: no copy has it open.
    if (!ConnectionAdapter::settleJournal(file, &why))
        return why;
    const QString name = QStringLiteral("marvolan-record-folder");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(
            QStringLiteral("file:") +
            QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(file).absoluteFilePath(), "/")) +
            QStringLiteral("?mode=rw"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1")
                                 .arg(ConnectionAdapter::SqliteBusyTimeoutMs));
        try {
            if (!db.open())
                throw AppError(3044, db.lastError().text());
            const auto run = [&db](const QString& sql, const QVariantList& binds) {
                QSqlQuery q(db);
                if (!q.prepare(sql))
                    throw AppError(3044, q.lastError().text());
                for (const QVariant& b : binds)
                    q.addBindValue(b);
                if (!q.exec())
                    throw AppError(3044, q.lastError().text());
            };
            run(QStringLiteral("BEGIN IMMEDIATE"), {});
            QSqlQuery mode(db);
            if (!mode.exec(QStringLiteral("PRAGMA journal_mode")) || !mode.next() ||
                mode.value(0).toString().compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0)
                throw AppError(
                    3044, QStringLiteral("'%1' was put in the write-ahead log by another copy.").arg(file));
            mode.finish();
            recordUpdateFolder(
                run,
                [&db] {
                    QSqlQuery q(db);
                    q.prepare(QStringLiteral("SELECT COUNT(*) FROM INIFile WHERE ProgramName = ?"));
                    q.addBindValue(gstrEXEName);
                    return q.exec() && q.next() && q.value(0).toInt() > 0;
                },
                folder);
            run(QStringLiteral("COMMIT"), {});
        } catch (const AppError& e) {
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            why = e.text;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return why;
}

// Whether two paths name one file (by device and inode: a second path to a folder names it too).
bool sameFile(const QString& a, const QString& b)
{
    struct stat sa
    {
    };
    struct stat sb
    {
    };
    return !a.isEmpty() && ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// A server database records it through a connection of the program's, as any other write.
void recordUpdateFolderOnServer(const QString& folder)
{
    DbConnectionPtr conn = DbConnection::open(gstrDBConnect);
    recordUpdateFolder(
        [&conn](const QString& sql, const QVariantList& binds) { conn->execute(sql, binds); },
        [&conn] {
            return conn->scalar(QStringLiteral("SELECT COUNT(*) FROM INIFile WHERE ProgramName = ?"),
                                {gstrEXEName})
                       .toInt() > 0;
        },
        folder);
    conn->close();
}

} // namespace

QString ControlDatabaseCopyName(const QString& serverDirectory)
{
    QString dir = serverDirectory;
    if (!dir.endsWith('/'))
        dir += '/';
    const QString file = QFileInfo(gstrControlDBFile).fileName();
    return dir + gstrEXEName + "." + file.mid(file.lastIndexOf('.') + 1);
}

int UpdateControlDB(const QString& serverDirectory)
{
    try {
        QString dir = serverDirectory;
        if (!dir.endsWith('/'))
            dir += '/';
        Parts p = connectionParts(dir);
        const int provider = glngProviderIndex;
        const bool file = provider == ProviderIndex::Jet351 || provider == ProviderIndex::Jet40;
        // A file that is not there is left to the open below, which says so.
        if (file && QFileInfo::exists(p.dataSource)) {
            // The program's own connection may hold it (an update of the installation it works on); one on
            // another file stays until the open below.
            if (sameFile(modDatabase::databaseFile(gstrDBConnect), p.dataSource))
                CloseMainDatabase();
            if (const QString why = recordUpdateFolderInFile(p.dataSource, dir); !why.isEmpty()) {
                services().feedback->setBusy(false);
                gstrMessage = QStringLiteral("Server Installation Process was not successful\r\n") + why;
                msgService().msgBox(gstrMessage, Mb::OKOnly + Mb::Exclamation, gstrAppTitle);
                return -1;
            }
        }
        if (BuildConnection(provider, p.dataSource, p.password, p.server, p.loginId) != 0) {
            services().feedback->setBusy(false);
            gstrMessage = QStringLiteral("Server Installation Process was not successful\r\n");
            msgService().msgBox(gstrMessage, Mb::OKOnly + Mb::Exclamation, gstrAppTitle);
            return -1;
        }
        if (!file)
            recordUpdateFolderOnServer(dir);
        ShowActiveStatus(QStringLiteral("Updating Control Database with Server Database location..."));
        SaveINIValues();
        services().pauser->sleep(500);

        ShowActiveStatus(QStringLiteral("Copying updated Control Database to Server..."));
        // The share's copy carries the connection without its password: the stored settings row is
        // switched for the copy and switched back at once.
        const QString fullConnect = gstrDBConnect;
        const QString sharedConnect =
            ConnectionString(provider, p.dataSource, QString(), p.server, p.loginId,
                             provider == ProviderIndex::MySQL ? GetProviderName(provider) : QString());
        modDatabase::saveConnectionSettings(provider, sharedConnect);
        try {
            DatabaseFileCopy::copy(gstrControlDBFile, ControlDatabaseCopyName(dir),
                                   DatabaseFileCopy::Existing::Replace);
        } catch (const AppError&) {
            modDatabase::saveConnectionSettings(provider, fullConnect);
            throw;
        }
        modDatabase::saveConnectionSettings(provider, fullConnect);

        // Paths keep their letter case: an upper-cased path names another file here.
        modDatabase::setDatabaseLabel(1, p.server.isEmpty() ? p.dataSource
                                                            : modDatabase::locationCaption(gstrDBConnect));
        gintAnswer = OpenControlDatabase();
        return 0;
    } catch (const AppError& e) {
        ReportUnexpectedError(QStringLiteral("frmServer:UpdateControlDB"), e);
    }
}
