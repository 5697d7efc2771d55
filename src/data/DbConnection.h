#pragma once

#include "common/AppError.h"
#include "data/MarkedCommit.h"
#include "data/SqlTranslator.h"
#include "data/WriteMark.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

struct sqlite3_stmt;
class DatabaseFolder;

// The engine behind a connection.
enum class DbEngine { SQLite, MySQL, ODBC };

// One open connection (stands for an ADO connection). Queries are written in the program's Jet form;
// every method that takes SQL runs it through the engine translator first. Values are always bound
// ('?' placeholders, in order), never pasted. Engine errors come out as AppError with the program's
// numbers (3022 duplicate key, 3260 locked, 3078 no such table ...).
class DbConnection
{
public:
    // Opens from a stored connection string in any of the stored formats (see ConnectionAdapter).
    // Throws AppError when it cannot open (a file database is never created by opening it).
    static std::shared_ptr<DbConnection> open(const QString& connectString, int timeoutSeconds = 30);
    // What a copy does with a file database opened read-write once it proved to be the program's, before
    // its journal is chosen: it takes its place among the connected copies (given the file's real path),
    // so that a copy on another machine that comes later sees it. Given the folder of the file as SQLite
    // opened it (its path() is the file's real path): what lies beside the file is reached through it.
    // Throws to refuse the file.
    using JoinStep = std::function<void(const DatabaseFolder& folder)>;
    static std::shared_ptr<DbConnection> open(const QString& connectString, int timeoutSeconds,
                                              const JoinStep& join);
    // A link of its own for one long read (a report's rows): on a server it has no read limit, since a
    // healthy server may sort for minutes before it sends the first row; whoever opens it watches the
    // server over another link instead (and ends the read when the server is gone). Nothing is written on
    // it. Other engines: as open().
    static std::shared_ptr<DbConnection> openForLongRead(const QString& connectString,
                                                         int timeoutSeconds = 30);
    bool isLongRead() const { return m_longRead; }
    // Wraps an already open QSqlDatabase (used by the set-up tool and tests).
    static std::shared_ptr<DbConnection> adopt(const QString& connectionName, DbEngine engine);

    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    // Open until the program closes it; a connection the server dropped stays open and is made again
    // from the stored string at its next use.
    bool isOpen() const;
    void close();
    DbEngine engine() const { return m_engine; }
    // The SQL the engine reads (for QODBC: the engine found behind the data source).
    SqlTranslator::Dialect dialect() const { return m_dialect; }
    QString connectString() const { return m_connectString; }
    QSqlDatabase database() const;
    // Bumped each time a connection object is opened; recordsets opened on an older one are closed.
    quint64 serial() const { return m_serial; }

    // Jet SQL → engine SQL.
    QString translate(const QString& jetSql) const;

    // Runs a statement; returns the rows affected.
    int execute(const QString& jetSql, const QVariantList& binds = {});
    // Runs a query; the result is positioned before the first row (forward only). On SQLite an unfinished
    // read holds off every other copy's writes: read it to the end or finish() it at once.
    QSqlQuery query(const QString& jetSql, const QVariantList& binds = {});
    // First column of the first row; an invalid QVariant when there is no row.
    QVariant scalar(const QString& jetSql, const QVariantList& binds = {});

    // Write transactions: on SQLite the writers' queue (WriterQueue), then BEGIN IMMEDIATE; on MariaDB plain.
    void beginTrans();
    void commitTrans();
    void rollbackTrans();
    bool inTransaction() const { return m_inTransaction; }
    // Write transactions committed on this connection so far.
    quint64 commits() const { return m_commits; }

    // Largest value of column + 1 (emptyValue for an empty table), drawn on this connection inside the
    // current write transaction (on MariaDB the first draw queues on the table's first row, FOR UPDATE,
    // and reads the largest in the same statement; the place is held to commit, so draw after every
    // other statement; later draws read without a lock). Must be called inside beginTrans(); throws if not.
    qint64 drawKey(const QString& table, const QString& column, qint64 emptyValue = 1);

    // The end of a write that adds rows under new keys: each key drawn as drawKey draws it, the rows
    // inserted with them, then the commit (none inside a larger transaction, which commits later).
    struct KeyDraw
    {
        QString table;
        QString column;
        qint64 emptyValue = 1;
    };
    struct KeyUse
    {
        int bind;          // the row's value at this place...
        int draw;          // ...is this draw's key
        qint64 offset = 0; // plus this
    };
    struct KeyedRow
    {
        QString jetSql; // an INSERT with "?" marks
        QVariantList binds;
        QList<KeyUse> keys;
    };
    // On a MariaDB server the draws, inserts and commit run on the server as one statement: the place
    // among the key drawers is held only while the server runs them, never across a round trip to this
    // program. Elsewhere they run one by one. Returns the keys in the order of the draws. When the link
    // goes while it runs, whether it was stored is not known: 3151 reaches writeTransaction, which looks
    // for the write's mark (the block stores it, with the keys, before its COMMIT). Inside writeTransaction
    // nothing may run after it: the work's transaction is committed, and any further statement (or a
    // new transaction) throws a programming error instead of running outside it.
    QList<qint64> insertKeyedAndCommit(const QList<KeyDraw>& draws, const QList<KeyedRow>& rows);
    // Runs keyed inserts one by one even on a server with blocks, as on a MySQL server (for tests of that
    // path); false goes back to asking the server.
    static void setOneByOneKeys(bool oneByOne);
    // True for the answer of a file database found damaged (its header or pages unreadable as a database).
    static bool isDamagedFile(const AppError& e);
    // What the engine itself said of a damaged file.
    static QString engineWords(const AppError& damaged);

    // Prepares statements ahead and keeps them for reuse, so a write that then takes its place among the
    // writers (or the key drawers) runs them at once instead of preparing them while the others wait.
    void prepare(const QString& jetSql);
    void prepareKeyDraw(const QString& table, const QString& column);
    void prepareKeyed(const QList<KeyDraw>& draws, const QList<KeyedRow>& rows);

    // Runs work inside one write transaction; on a duplicate-key error (or a MariaDB deadlock) the whole
    // work is rolled back and run again in a fresh transaction after a short random pause (at most
    // `attempts` times). When the server drops the connection before the commit, the connection is made
    // again and the work run again from its start. On a MariaDB server each run is armed with a mark
    // (MarkedCommit); when the link went while the commit was on its way, the mark is settled: found,
    // the write is stored (StoredByEarlierSave, and the mark's keys are the keys the write drew); not
    // found, the work runs again. When that cannot be told (the server is away, or no mark was written),
    // OutcomeNotKnown is thrown and `pending` (when given) keeps the mark (or, with none, says that it
    // cannot be checked): the caller keeps it with the user's edit and passes it back at Retry, which
    // looks first and returns StoredByEarlierSave without writing when the earlier run was stored. The
    // caller passes a pending mark back only with the edit it was made from (settlePending first when
    // the edit changed). Any other error rolls back and is thrown. Inside an open transaction it only
    // runs the work (the outer one retries) and returns Stored.
    WriteOutcome writeTransaction(const std::function<void()>& work, int attempts = 5,
                                  WriteMark* pending = nullptr);
    // Settles a pending write without running anything: StoredByEarlierSave or NotStored (the mark
    // cleared); OutcomeNotKnown when it cannot be told yet.
    WriteOutcome settlePending(WriteMark& pending);
    // The marks of this connection's writes.
    MarkedCommit& marks();

    // Runs fn, which runs statements on this connection. When the server dropped the connection (MariaDB
    // 2006/2013, an ODBC source's communication-link states), outside a transaction the connection is
    // made again from the stored string and fn run once more when `read` is true (or the server never
    // got the statement); a write that may have reached the server throws 3151 instead, on a working
    // connection. Inside a transaction the error goes on to writeTransaction. A server that cannot be
    // reached throws 3044 with the server's own text. SQLite and adopted connections: fn, unchanged.
    void linked(bool read, const std::function<void()>& fn);
    // A connection the server dropped is made again now (3044 when the server cannot be reached; 3151
    // inside a transaction, which went with the link). Nothing happens to a working connection.
    void ensureLink();
    // Runs after every time the connection was made again (a server session of its own is registered
    // anew there); not after the first open.
    void whenReconnected(std::function<void(DbConnection&)> fn);
    // An owned server connection, which can be made again from its stored string.
    bool canReconnect() const;
    int timeoutSeconds() const { return m_timeoutSeconds; }

    // Values as the engine stores them: booleans -1/0; dates on SQLite as "YYYY-MM-DD HH:MM:SS" text.
    QVariant toEngine(const QVariant& value) const;
    // Values as the program reads them: a Null is an invalid QVariant; SQLite date texts become QDateTime.
    QVariant fromEngine(const QVariant& value) const;
    // The program's error for an engine error (3022 duplicate, 3260 locked, 3078 no table ...).
    AppError errorOf(const QSqlError& error, const QString& source = {}) const;
    // A name quoted for the engine's SQL.
    QString quoteName(const QString& name) const;

    // A prepared statement of engine SQL, kept for reuse; the caller finishes it before it returns.
    // A statement still in use elsewhere is never handed out twice (a fresh one comes instead).
    std::shared_ptr<QSqlQuery> statement(const QString& engineSql);
    // Binds the values in order and runs the statement; throws the mapped AppError on failure.
    void run(QSqlQuery& query, const QVariantList& binds, const QString& source);

private:
    DbConnection();
    // Makes the connection again from the stored string, keeping its serial (recordsets stay valid). Right
    // after the link was found lost the server gets a short wait to greet, so that a silent server costs
    // one wait, not two.
    void reconnect();
    // Opens the link through ConnectionAdapter; a server found silent a moment ago (justLost: by this
    // link) gets the short limit for its greeting. timeoutSeconds stays the connection's own wait.
    void openLink(const QString& connect, int timeoutSeconds, const JoinStep& join, bool justLost = false);
    // The key draw's SQL: takePlace queues among the drawers (MariaDB's first draw of a transaction).
    QString drawSql(const QString& table, const QString& column, bool takePlace) const;
    bool drawTakesPlace() const;
    // A file database this connection opened: the statement prepared on SQLite's own handle and kept; null
    // where the driver runs it instead (another engine, a statement that would not prepare here). jet:
    // sql is the program's SQL, else the engine's.
    sqlite3_stmt* fileStatement(const QString& sql, bool jet = true);
    // Binds the values in order, steps once and resets: the rows changed; firstValue (when given) gets the
    // first row's first column, or an invalid QVariant. Throws the mapped AppError on failure.
    int runOnFile(sqlite3_stmt* statement, const QVariantList& binds, const QString& source,
                  QVariant* firstValue = nullptr);
    // A MariaDB server, outside any larger transaction: keyed inserts run there as one statement.
    bool keyedOnServer();
    // The statement that sets the values of keyed rows into session variables, and the block that draws,
    // inserts with them and commits; values gets the values in the order of the first's marks.
    QString keyedValuesSql(const QList<KeyedRow>& rows, QVariantList* values, const QString& mark) const;
    QString keyedBlock(const QList<KeyDraw>& draws, const QList<KeyedRow>& rows) const;
    struct Impl;
    std::unique_ptr<Impl> d;
    SqlTranslator::Dialect m_dialect = SqlTranslator::Dialect::SQLite;
    bool m_owned = true;
    bool m_lastWasDeadlock = false;
    QString m_name;
    QString m_connectString;
    DbEngine m_engine = DbEngine::SQLite;
    quint64 m_serial = 0;
    int m_timeoutSeconds = 30;
    bool m_inTransaction = false;
    quint64 m_commits = 0;
    // The folder of a file database as opened: the writers' queue beside it is opened through it.
    std::shared_ptr<const DatabaseFolder> m_folder;
    // The file stays in the rollback journal: an older copy may put it in the log
    // (ConnectionAdapter::leaveLog).
    bool m_keepOutOfLog = false;
    bool m_longRead = false;
    friend class ConnectionAdapter;
};

using DbConnectionPtr = std::shared_ptr<DbConnection>;
