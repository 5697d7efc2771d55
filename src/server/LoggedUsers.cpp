#include "server/LoggedUsers.h"

#include "common/AppError.h"
#include "data/ConnectionRoster.h"
#include "data/DbConnection.h"

#include <QRegularExpression>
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

LoggedUsers::Result LoggedUsers::ofServer(DbConnection& connection)
{
    Result r;
    if (!hasProcessPrivilege(connection)) {
        r.count = NoProcessPrivilege;
        r.error = QStringLiteral("The database account lacks the PROCESS privilege");
        return r;
    }
    static const QRegularExpression port(QStringLiteral(":\\d+$"));
    QSqlQuery q =
        connection.query(QStringLiteral("SELECT USER, HOST FROM information_schema.PROCESSLIST "
                                        "WHERE DB = DATABASE() AND ID <> CONNECTION_ID() ORDER BY ID"));
    while (q.next())
        r.users << q.value(0).toString() + '@' + q.value(1).toString().remove(port);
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
