#pragma once

#include "data/DbConnection.h"

#include <QList>
#include <QString>
#include <QStringList>

// Reads the stored connection strings and opens the engine behind them:
//  - "Provider=Microsoft.Jet.OLEDB.x;...;Data Source=<path>;..." → the SQLite file at that path, opened
//    read-write without creating it (a Jet password item is accepted and has no effect);
//  - "DRIVER=<a MySQL/MariaDB driver>;SERVER=host[:port];DATABASE=..;UID=..;PWD=..;OPTION=.." → QMYSQL;
//  - "DSN=..." and other ODBC strings → QODBC;
//  - anything else → "The selected Database Type is not currently supported".
// A value holding ";" is quoted: {...} (ODBC style, "}}" for "}") or "..." ("" for ").
class ConnectionAdapter
{
public:
    struct Item
    {
        QString key;   // as written, trimmed
        QString value; // unquoted
    };
    // Splits a connection string into its items. Throws AppError on a malformed string (an item without
    // "=", an unclosed quote).
    static QList<Item> parseItems(const QString& connectString);
    // The value of the first item named key (with or without its "="), any case; empty when missing.
    static QString itemValue(const QString& connectString, const QString& key);
    // Quotes a value for a connection string when it needs it.
    static QString quoteValue(const QString& value, bool odbcStyle);
    // The string with every password item replaced by "****", for logs and messages.
    static QString masked(const QString& connectString);

    enum class Target { SQLiteFile, MySQL, ODBC, Unsupported };
    static Target targetOf(const QString& connectString);

    // Opens conn from the string; throws AppError (3044 cannot open, 3706 not supported).
    // A file database's companions are looked at before SQLite opens it, and again after join; join runs
    // only on a read-write open of a file that holds the program's tables, before the journal is chosen.
    static void open(DbConnection& conn, const QString& connectString, int timeoutSeconds,
                     const DbConnection::JoinStep& join = {});
    // The entries SQLite and the program open beside a database file: its journal, log and log index,
    // the connected-users roster and the writers' queue.
    static QStringList companions(const QString& realFile);
    // The folders a database records as its installation's shared folder (INIFile's UpdateAppDir).
    static QStringList updateFolders(const QSqlDatabase& db);

    // Folds a file's write-ahead log into the file and puts it back in rollback-journal mode, so that the
    // file alone holds every committed change (a rename or copy of the file would leave the log behind).
    // Only while no copy has the file open; false, with why, when it is still in log mode.
    static bool settleJournal(const QString& file, QString* why);
    // A file that must stay in the rollback journal (the installation's shared database, a file reached over
    // the network) which another copy put in the write-ahead log while this connection had it open: once
    // no other copy holds the log, folds it and takes the file back to the rollback journal, so that no log
    // is left beside the file for the rest of this copy's session. True when it did so. The connection
    // never follows the file into the log (its statements fail while the file is there), so the last copy
    // to try finds the log free however many copies have the file open.
    static bool leaveLog(DbConnection& conn);
    // Before a write on such a connection: a file still in the log is taken out of it, or the write is
    // refused (3260, with the message a copy opening the file gets) before anything is written.
    static void refuseWriteIntoLog(DbConnection& conn);
    // True while such a connection's file is in the log another copy holds.
    static bool heldInLog(const DbConnection& conn);
    // How long the switch out of the log waits for a copy that holds the file.
    static constexpr int LeaveLogWaitMs = 200;

    static QString notSupportedText()
    {
        return QStringLiteral("The selected Database Type is not currently supported");
    }
    static constexpr int SqliteBusyTimeoutMs = 10000;
    // How long a MariaDB session waits for a row another copy holds before the save hears "locked":
    // short, so that the user's Retry/Cancel box comes at once instead of after the server's 50 s.
    static constexpr int DefaultLockWaitSeconds = 5;
    static int lockWaitSeconds();
    // Values outside 1..3600 seconds fall back to the default.
    static void setLockWaitSeconds(int seconds);
    // How long a MariaDB session waits for the server to take a statement or to answer it before the
    // link counts as lost: a silent server (suspended, or a path dropped without a reset) becomes a lost
    // connection, made again or reported, never a window frozen for good. Long enough for any report.
    static constexpr int DefaultServerWaitSeconds = 30;
    static int serverWaitSeconds();
    // Values outside 1..3600 seconds fall back to the default.
    static void setServerWaitSeconds(int seconds);

private:
    static void openSQLite(DbConnection& conn, const QList<Item>& items, const DbConnection::JoinStep& join);
    static void openMySQL(DbConnection& conn, const QList<Item>& items, int timeoutSeconds);
    static void openODBC(DbConnection& conn, const QString& connectString, const QList<Item>& items,
                         int timeoutSeconds);
};
