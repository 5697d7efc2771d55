#include "server/LoggedUsers.h"

#include "common/AppError.h"
#include "data/ConnectionRoster.h"
#include "data/DbConnection.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

LoggedUsers::Result LoggedUsers::ofFile(const QString& databaseFile)
{
    Result r;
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
    // The copies' roster rows name machine and user; a session without one shows its account only.
    bool roster = false;
    {
        QSqlQuery q(db);
        roster = q.exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                                       "DATABASE() AND LOWER(TABLE_NAME) = 'connectedcopies'")) &&
                 q.next() && q.value(0).toInt() > 0;
        if (roster) // rows of sessions gone
            q.exec(QStringLiteral("DELETE FROM ConnectedCopies WHERE SessionID NOT IN "
                                  "(SELECT ID FROM information_schema.PROCESSLIST)"));
    }
    static const QRegularExpression port(QStringLiteral(":\\d+$"));
    QSqlQuery q(db);
    const QString sql =
        roster ? "SELECT p.USER, p.HOST, c.Machine, c.UserName FROM information_schema.PROCESSLIST p "
                 "LEFT JOIN ConnectedCopies c ON c.SessionID = p.ID WHERE p.DB = DATABASE()" +
                     notOwn + " ORDER BY p.ID"
               : "SELECT p.USER, p.HOST, NULL, NULL FROM information_schema.PROCESSLIST p WHERE p.DB = "
                 "DATABASE()" +
                     notOwn + " ORDER BY p.ID";
    if (!q.exec(sql)) {
        r.count = -1;
        r.error = q.lastError().text();
        return r;
    }
    while (q.next()) {
        const QString account = q.value(0).toString() + '@' + q.value(1).toString().remove(port);
        if (q.value(2).isNull())
            r.users << account;
        else
            r.users << q.value(2).toString() + ' ' + q.value(3).toString() + " (" + account + ")";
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
