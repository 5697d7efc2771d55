#include "server/NetworkDatabaseUpgrade.h"

#include "common/AppError.h"
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/CommonUtilities.h"
#include "common/Services.h"
#include "common/ShareFiles.h"
#include "data/ConnectionAdapter.h"
#include "data/Recordset.h"
#include "data/modDatabase.h"
#include "server/CompactJournal.h"
#include "server/DatabaseFileCopy.h"
#include "server/LoggedUsers.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

namespace {

int s_tickInterval = 1500;
std::function<void(const QString&)> s_stepHook;

void reached(const QString& step)
{
    if (s_stepHook)
        s_stepHook(step);
}

constexpr int ErrFileAccess = 75;

// True when dir holds name in any letter case (a share may or may not ignore case); a link counts, dangling
// or not: the backup is never written through one.
bool existsAnyCase(const QDir& dir, const QString& name)
{
    const QStringList entries =
        dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// rename(2) alone: never the copy QFile::rename falls back to, which would write through a link planted
// under the new name.
bool renameInPlace(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

NetworkDatabaseUpgrade::NetworkDatabaseUpgrade(Hooks hooks, QObject* parent)
    : QObject(parent), m_hooks(std::move(hooks)), m_timer(new QTimer(this))
{
    m_timer->setObjectName("Timer1");
    connect(m_timer, &QTimer::timeout, this, &NetworkDatabaseUpgrade::Timer1_Timer);
}

NetworkDatabaseUpgrade::~NetworkDatabaseUpgrade() = default;

void NetworkDatabaseUpgrade::setTickInterval(int ms)
{
    s_tickInterval = ms;
}

void NetworkDatabaseUpgrade::setStepHook(std::function<void(const QString&)> hook)
{
    s_stepHook = std::move(hook);
}

void NetworkDatabaseUpgrade::endJournal()
{
    QString why;
    if (m_journal && !m_journal->finish(&why))
        WriteLog("The database upgrade's journal stays: " + why);
    m_journal.reset();
}

void NetworkDatabaseUpgrade::status(const QString& text)
{
    if (m_hooks.status)
        m_hooks.status(text);
}

QString NetworkDatabaseUpgrade::backupName(const QString& exeName, const QDate& day, const QString& dir)
{
    QString name;
    for (const QChar c : exeName) {
        if (name.size() == 2)
            break;
        if (c >= 'A' && c <= 'Z')
            name += c;
    }
    while (name.size() < 2)
        name += 'X';
    name += day.toString(QStringLiteral("yyyyMMdd"));
    const QDir folder(dir);
    for (;;) {
        if (!existsAnyCase(folder, name + ".mdb"))
            return name + ".MDB";
        if (name.size() == 10)
            name += 'A';
        else if (name.back() == 'Z')
            throw AppError(58, "Every backup name of the day is taken in '" + dir + "' (" + name.left(10) +
                                   ".MDB and " + name.left(10) + "A.MDB to " + name +
                                   ".MDB). Move old backups "
                                   "away and run the update again.");
        else
            name.back() = QChar(name.back().unicode() + 1);
    }
}

QString NetworkDatabaseUpgrade::storedVersion()
{
    DbConnectionPtr conn = m_serverConnection;
    if (!conn)
        conn = DbConnection::open(
            ConnectionString(ProviderIndex::Jet40, mstrNetworkDB, gstrDBPassword, {}, {}, {}));
    const QVariant v = conn->scalar(QStringLiteral("SELECT Version FROM INIFile"));
    if (conn != m_serverConnection)
        conn->close();
    return v.toString();
}

void NetworkDatabaseUpgrade::restoreVersion()
{
    if (!m_marked)
        return;
    try {
        markVersion(m_previousVersion);
        m_marked = false;
        status("Database Version ID put back to " + m_previousVersion);
        endJournal();
    } catch (const AppError& e) {
        // The error that stopped the upgrade is the one reported; this one goes to the log.
        WriteLog("The database version could not be put back to " + m_previousVersion + ": " + e.text);
    }
}

void NetworkDatabaseUpgrade::markVersion(const QString& version)
{
    DbConnectionPtr conn = m_serverConnection;
    if (!conn)
        conn = DbConnection::open(
            ConnectionString(ProviderIndex::Jet40, mstrNetworkDB, gstrDBPassword, {}, {}, {}));
    Recordset rs;
    rs.open(QStringLiteral("SELECT * FROM INIFile"), conn, Recordset::Keyset, Recordset::Optimistic);
    rs.moveFirst();
    rs.setValue(QStringLiteral("Version"), version);
    rs.update();
    rs.close();
    if (conn != m_serverConnection)
        conn->close();
}

void NetworkDatabaseUpgrade::UpdateNetworkDatabase(const QString& strNewVersion)
{
    try {
        status(QStringLiteral("Updating Network Database..."));
        services().feedback->setBusy(true);
        const QString dataSource = ParseDBConnect(gstrDBConnect, QStringLiteral("Data Source="));
        m_server = modDatabase::databaseFile(gstrDBConnect).isEmpty();
        const QString liveConnect = gstrDBConnect;
        // The server's own connection must not count as a user of the database.
        CloseMainDatabase();

        if (m_server) {
            m_serverConnection = DbConnection::open(liveConnect);
            if (!LoggedUsers::hasProcessPrivilege(*m_serverConnection)) {
                services().feedback->setBusy(false);
                msgService().msgBox(
                    QStringLiteral("The database account may not see who is connected to the "
                                   "database (it needs the PROCESS privilege). The server update "
                                   "was stopped; nothing was changed."),
                    Mb::OKOnly + Mb::Exclamation, gstrMsgTitle);
                m_serverConnection->close();
                m_serverConnection.reset();
                gintAnswer = -1;
                return;
            }
        } else {
            if (gstrNetworkDir.size() <= 1)
                gstrNetworkDir =
                    GetSetting(gstrEXEName, QStringLiteral("Directories"), QStringLiteral("NDIR"));
            if (gstrNetworkDir.isEmpty() && m_hooks.serverDirectory)
                gstrNetworkDir = m_hooks.serverDirectory();
            if (!gstrNetworkDir.endsWith('/'))
                gstrNetworkDir += '/';
            mstrNetworkDB = gstrNetworkDir + dataSource.mid(dataSource.lastIndexOf('/') + 1);
            // A link in the database's place would carry another file into the backup and the share.
            if (ShareFiles::isLink(mstrNetworkDB)) {
                services().feedback->setBusy(false);
                msgService().msgBox("The network database '" + mstrNetworkDB +
                                        "' is a link, not a database file: it is not followed. The server "
                                        "update was stopped; nothing was changed.",
                                    Mb::OKOnly + Mb::Exclamation, gstrMsgTitle);
                gintAnswer = -1;
                return;
            }
            // An earlier run cut short is undone first: its leftovers never stop this one.
            QString told;
            if (CompactJournal::recover(mstrNetworkDB, &told, [](const QString& t) { WriteLog(t); }) ==
                CompactJournal::Outcome::Stuck) {
                services().feedback->setBusy(false);
                msgService().msgBox(told + " The server update was stopped; nothing was changed.",
                                    Mb::OKOnly + Mb::Exclamation, gstrMsgTitle);
                gintAnswer = -1;
                return;
            }
            // Chosen before the mark: a refusal leaves the database as it was.
            try {
                mstrBackupName = backupName(gstrEXEName, clockService().now().date(), gstrNetworkDir);
            } catch (const AppError& e) {
                services().feedback->setBusy(false);
                msgService().msgBox(e.text, Mb::OKOnly + Mb::Exclamation, gstrMsgTitle);
                gintAnswer = -1;
                return;
            }
        }

        // What the running version reads: a cancelled or failed upgrade writes it back.
        m_previousVersion = storedVersion();
        if (!m_server) {
            // Written down before the mark and the rename: a run cut short is undone at the next start.
            QString why;
            m_journal = CompactJournal::begin(mstrNetworkDB, {mstrBackupName, m_previousVersion}, &why);
            if (!m_journal) {
                services().feedback->setBusy(false);
                msgService().msgBox("The database upgrade cannot be written down: " + why +
                                        ". The server update was stopped; nothing was changed.",
                                    Mb::OKOnly + Mb::Exclamation, gstrMsgTitle);
                gintAnswer = -1;
                return;
            }
            reached(QStringLiteral("journal"));
        }
        m_marked = true;
        markVersion(QStringLiteral("0.0"));
        reached(QStringLiteral("marked"));
        status(QStringLiteral("Informing all users to logoff application..."));

        mblnBackupReady = false;
        m_cancelled = false;
        m_tickError.reset();
        QEventLoop wait;
        connect(this, &NetworkDatabaseUpgrade::tickEnded, &wait, &QEventLoop::quit);
        m_timer->start(s_tickInterval);
        wait.exec();
        m_timer->stop();
        if (m_tickError)
            throw *m_tickError;
        if (m_cancelled) {
            // Nothing was copied yet: the database goes back to the version every copy runs.
            m_hold.reset();
            restoreVersion();
            closeServerConnection();
            services().terminator->end(ExitCause::UserCancel);
        }

        if (!m_server) {
            status(QStringLiteral("Compacting Database..."));
            compact();
            reached(QStringLiteral("compacted"));
        }
        status(QStringLiteral("Updating Database Version ID..."));
        markVersion(strNewVersion);
        m_marked = false;
        reached(QStringLiteral("versioned"));
        endJournal();
        m_hold.reset();
        closeServerConnection();
        services().feedback->setBusy(false);
        gintAnswer = 0;
    } catch (const AppError& e) {
        m_hold.reset();
        restoreVersion();
        closeServerConnection();
        ReportUnexpectedError(QStringLiteral("UpdateNetworkDatabase"), e);
    }
}

void NetworkDatabaseUpgrade::closeServerConnection()
{
    if (!m_serverConnection)
        return;
    try {
        m_serverConnection->close();
    } catch (const std::exception&) { // closing ignores every error
    }
    m_serverConnection.reset();
}

void NetworkDatabaseUpgrade::compact()
{
    const QString backup = gstrNetworkDir + mstrBackupName;
    try {
        // Whatever was planted under the live name since the backup's rename is replaced, never written
        // through: the copy is renamed in from a folder of the program's own.
        DatabaseFileCopy::copy(backup, mstrNetworkDB, DatabaseFileCopy::Existing::Replace);
    } catch (const AppError& e) {
        // The database goes back under its live name (still marked) before the error is reported.
        QString text = e.text;
        // Only the backup itself goes back, never a link put in its place.
        if (ShareFiles::isLink(backup))
            text += " A link stands in the place of the backup '" + backup + "': nothing was put back.";
        else if (!renameInPlace(backup, mstrNetworkDB))
            text += " The database stays in the backup '" + backup + "'.";
        throw AppError(e.number, text);
    }
}

bool NetworkDatabaseUpgrade::tryRelease(QString* error)
{
    if (m_server) {
        const LoggedUsers::Result r = LoggedUsers::ofServer(*m_serverConnection);
        if (r.count < 0)
            throw AppError(r.count, r.error);
        *error = QStringLiteral("Path/File access error");
        return r.count == 0;
    }
    // The exclusive hold says nobody is connected, and keeps new copies out until the upgrade ends.
    if (!m_hold)
        m_hold = ConnectionRoster::takeExclusive(mstrNetworkDB);
    if (!m_hold) {
        *error = QStringLiteral("Path/File access error");
        return false;
    }
    // The backup is the file alone: changes still in its write-ahead log go into it first.
    if (!ConnectionAdapter::settleJournal(mstrNetworkDB, error))
        return false;
    if (!renameInPlace(mstrNetworkDB, gstrNetworkDir + mstrBackupName)) {
        *error = "Path/File access error: cannot rename '" + mstrNetworkDB + "' to '" + mstrBackupName + "'";
        return false;
    }
    reached(QStringLiteral("renamed"));
    return true;
}

void NetworkDatabaseUpgrade::Timer1_Timer()
{
    // One tick at a time: the question and the users' window below pass events.
    m_timer->stop();
    int attempts = 0;
    try {
        for (;;) {
            QString error;
            if (tryRelease(&error)) {
                mblnBackupReady = true;
                break;
            }
            ++attempts;
            const QString crlf = QStringLiteral("\r\n");
            const QString question = "Error " + QString::number(ErrFileAccess) +
                                     " during attempt to update database (" +
                                     QStringLiteral("%1").arg(attempts, 3, 10, QChar('0')) + ")" + crlf +
                                     "Database may be in use" + crlf + crlf +
                                     "Respond 'YES' to see a list of users who are logged into the database" +
                                     crlf + "Respond 'NO' to retry the operation" + crlf +
                                     "Respond 'CANCEL' to cancel the update and exit the program";
            const int answer = msgService().msgBox(question, Mb::YesNoCancel, gstrMsgTitle);
            if (answer == Mb::No)
                continue;
            if (answer == Mb::Yes) {
                if (m_hooks.showConnectedUsers) {
                    if (m_server)
                        m_hooks.showConnectedUsers(
                            [conn = m_serverConnection] { return LoggedUsers::ofServer(*conn); });
                    else
                        m_hooks.showConnectedUsers(
                            [file = mstrNetworkDB] { return LoggedUsers::ofFile(file); });
                }
                services().feedback->setBusy(true);
                continue;
            }
            msgService().msgBox("Critical Error: " + error + "  (" + QString::number(ErrFileAccess) + ")" +
                                    crlf + "Server Update cancelled by user",
                                Mb::OKOnly + Mb::Critical, gstrMsgTitle);
            m_cancelled = true;
            break;
        }
    } catch (const AppError& e) {
        m_tickError = e;
    }
    emit tickEnded();
}
