#include "server/LoggedUsers.h"

#include "common/AppError.h"
#include "data/CommitLookup.h"
#include "data/ConnectionRoster.h"
#include "data/DbConnection.h"
#include "data/modDatabase.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

LoggedUsers::Result LoggedUsers::ofFile(const QString& databaseFile)
{
    Result r;
    r.database = databaseFile;
    int code = 0;
    QString why;
    const auto entries = ConnectionRoster::readEntries(databaseFile, &code, &why);
    if (code != 0) {
        r.count = -code;
        r.error = why;
        return r;
    }
    for (const auto& e : entries)
        r.users << (e.machine + ' ' + e.user).left(ShownLength);
    r.count = int(r.users.size());
    return r;
}

QList<qint64> LoggedUsers::ownSessions(DbConnection& connection)
{
    // Every connection of this process to the same server: the list fill, the main connection, the
    // upgrade's own. None of them keeps the database from an update this process runs.
    const QSqlDatabase target = connection.database();
    QList<qint64> ids;
    for (const QString& name : QSqlDatabase::connectionNames()) {
        const QSqlDatabase db = QSqlDatabase::database(name, false);
        if (!db.isOpen() || db.driverName() != target.driverName() || db.hostName() != target.hostName() ||
            db.port() != target.port())
            continue;
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT CONNECTION_ID()")) && q.next())
            ids << q.value(0).toLongLong();
    }
    return ids;
}

LoggedUsers::Result LoggedUsers::ofServer(DbConnection& connection)
{
    Result r;
    r.database = modDatabase::locationCaption(connection.connectString());
    if (!hasProcessPrivilege(connection)) {
        r.count = NoProcessPrivilege;
        r.error = QStringLiteral("The database account lacks the PROCESS privilege");
        return r;
    }
    QStringList own;
    for (const qint64 id : ownSessions(connection))
        own << QString::number(id);
    const QString notOwn =
        own.isEmpty() ? QString() : " AND p.ID NOT IN (" + own.join(',') + ")"; // numbers only
    QSqlDatabase db = connection.database();
    // A row written before the server last started belongs to a session of an earlier run, whose id a new
    // session may carry. The server counts its uptime in whole seconds from the whole second it started
    // in, as the rows' times are: such a row is never shown, and removed once it is surely older (a
    // second's leeway, so that a row of this run is never lost). A row without a time cannot be judged.
    // When the start cannot be read, no row can be judged: the sessions show their accounts only.
    qint64 serverStart = -1;
    try {
        qint64 session = 0;
        if (!CommitLookup(connection).readSession(&session, &serverStart))
            serverStart = -1;
    } catch (const AppError&) {
        serverStart = -1; // the list's own read below reports a lost link
    }
    const bool judged = serverStart > 0;
    const QString writtenSince = QStringLiteral("(c.Since IS NULL OR c.Since >= FROM_UNIXTIME(?))");
    // The copies' roster rows name machine and user; a session without one shows its account only.
    bool roster = false;
    {
        QSqlQuery q(db);
        roster = q.exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                                       "DATABASE() AND LOWER(TABLE_NAME) = 'connectedcopies'")) &&
                 q.next() && q.value(0).toInt() > 0;
        if (roster) { // rows of ended sessions and of an earlier server run
            q.prepare("DELETE c FROM ConnectedCopies c WHERE c.SessionID NOT IN "
                      "(SELECT ID FROM information_schema.PROCESSLIST)" +
                      (judged ? " OR NOT " + writtenSince : QString()));
            if (judged)
                q.addBindValue(serverStart - 1);
            q.exec();
        }
    }
    static const QRegularExpression port(QStringLiteral(":\\d+$"));
    QSqlQuery q(db);
    const QString sql =
        roster && judged
            ? "SELECT p.ID, p.USER, p.HOST, c.Machine, c.UserName, c.ProcessID FROM "
              "information_schema.PROCESSLIST p LEFT JOIN ConnectedCopies c ON c.SessionID = p.ID AND " +
                  writtenSince + " WHERE p.DB = DATABASE()" + notOwn + " ORDER BY p.ID"
            : "SELECT p.ID, p.USER, p.HOST, NULL, NULL, NULL FROM information_schema.PROCESSLIST p WHERE "
              "p.DB = DATABASE()" +
                  notOwn + " ORDER BY p.ID";
    q.prepare(sql);
    if (roster && judged)
        q.addBindValue(serverStart);
    if (!q.exec()) {
        r.count = -1;
        r.error = q.lastError().text();
        return r;
    }
    // A copy holds several sessions (its main and its list connections): one line for them all.
    QStringList copies;
    while (q.next()) {
        const QString account = q.value(1).toString() + '@' + q.value(2).toString().remove(port);
        if (q.value(3).isNull()) {
            r.users << account;
            copies << QString();
            continue;
        }
        const QString copy = q.value(3).toString() + '\n' + q.value(4).toString() + '\n' +
                             q.value(5).toString() + '\n' + account;
        if (copies.contains(copy))
            continue;
        copies << copy;
        r.users << q.value(3).toString() + ' ' + q.value(4).toString() + " (" + account + ")";
    }
    r.count = int(r.users.size());
    return r;
}

bool LoggedUsers::hasProcessPrivilege(DbConnection& connection)
{
    // CURRENT_USER() is the account the server matched ("name@host"); its grants are listed per grantee.
    const QString account = connection.scalar(QStringLiteral("SELECT CURRENT_USER()")).toString();
    const int at = int(account.lastIndexOf('@'));
    const QString grantee = "'" + account.left(at) + "'@'" + account.mid(at + 1) + "'";
    return connection
               .scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.USER_PRIVILEGES "
                                      "WHERE GRANTEE = ? AND PRIVILEGE_TYPE = 'PROCESS'"),
                       {grantee})
               .toInt() > 0;
}
