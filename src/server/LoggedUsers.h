#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class DbConnection;

// Who still holds the main database: the roster entries beside a file database, or the server's other
// sessions on a MariaDB database. One look at a time; the connected-users window and the database upgrade
// both ask it.
class LoggedUsers
{
public:
    // What one look found: a count of 0 or more with the users, or a negative code with its text.
    struct Result
    {
        int count = 0;
        QStringList users;
        QString error;
        QString database; // the database looked at, as the window's title names it
    };

    // Longest name shown for a roster entry.
    static constexpr int ShownLength = 31;
    // The account may not read the server's process list.
    static constexpr int NoProcessPrivilege = -1227;

    // The copies connected to a file database, as "machine user" cut to ShownLength characters.
    static Result ofFile(const QString& databaseFile);
    // The other copies on the connection's database, one line each: "machine user (account@host)" for a
    // copy that left its roster row (its connections together), else "account@host" per session (the
    // host without its port). Roster rows of ended sessions, and of sessions before the server last
    // started (whose ids a new session may carry), are removed and never shown.
    static Result ofServer(DbConnection& connection);
    // Server session ids of this process's open connections to the connection's server.
    static QList<qint64> ownSessions(DbConnection& connection);
    // True when the connection's account holds the PROCESS privilege (it then sees every session).
    static bool hasProcessPrivilege(DbConnection& connection);
};
