#include "data/DbConnection.h"

#include "common/DateText.h"
#include "data/CommitLookup.h"
#include "data/ConnectionAdapter.h"
#include "data/ConnectionRoster.h"
#include "data/JetFunctions.h"
#include "data/SqliteOwnFiles.h"
#include "data/WriterQueue.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlRecord>
#include <QThread>
#include <QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <optional>
#include <sqlite3.h>
#include <utility>

namespace {

// Jet's numbers for what the program's error traps look at.
constexpr int FieldCannotBeNull = 3314;
constexpr int EngineFailure = 3146;
constexpr int StatementCacheLimit = 256;

QString damagedFileText()
{
    return QStringLiteral("The database file is damaged: ");
}

// A reconnect this soon after a statement found the link lost follows that loss in the same command: the
// wait for the server was spent already (a silent server's read time-out). A server that is up greets
// in milliseconds and a stopped one refuses at once, so a second is enough there; the next command's
// reconnect waits the full time again.
constexpr qint64 JustLostMs = 2000;
constexpr int GreetingAfterLossSeconds = 1;

QString sqliteMessage(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("The database engine reported an error.") : text;
}

// Servers this copy found silent (a statement or a greeting that went unanswered for its whole wait), by
// connection string, on one clock for every link. A silent server costs one wait, not one per link: for a
// moment after, a link opened to it gives its greeting the short limit, and a link that has not heard from
// it since is made again under that limit rather than waited on once more.
class SilentServers
{
public:
    static qint64 now()
    {
        static const QElapsedTimer clock = [] {
            QElapsedTimer c;
            c.start();
            return c;
        }();
        return clock.elapsed();
    }
    static void note(const QString& connect)
    {
        const QMutexLocker hold(&lock());
        at().insert(connect, now());
    }
    static void heard(const QString& connect)
    {
        const QMutexLocker hold(&lock());
        at().remove(connect);
    }
    // When the server was found silent, if a moment ago; -1 otherwise.
    static qint64 recently(const QString& connect)
    {
        const QMutexLocker hold(&lock());
        const auto it = at().constFind(connect);
        return it != at().constEnd() && now() - *it < JustLostMs ? *it : -1;
    }

private:
    static QMutex& lock()
    {
        static QMutex m;
        return m;
    }
    static QHash<QString, qint64>& at()
    {
        static QHash<QString, qint64> h;
        return h;
    }
};

// A wait that ran to its end: the server said nothing in it.
bool waitedOut(const QElapsedTimer& since, int seconds)
{
    return since.isValid() && since.elapsed() >= qint64(seconds) * 1000 - 250;
}

} // namespace

struct DbConnection::Impl
{
    QHash<QString, std::shared_ptr<QSqlQuery>> statements;
    QHash<QString, QString> translations;
    QHash<QString, QString> drawSqls; // the key draws' SQL, by table and column
    int depth = 0;
    bool stale = false;                   // the server dropped the link: made again before the next statement
    bool commitLost = false;              // the link went while a COMMIT was on its way
    std::unique_ptr<WriterQueue> writers; // file databases: writers wait their turn here
    bool writersLooked = false;
    int turnLimitMs = -1;         // the longest wait for a turn; -1 not asked yet
    bool queuedForKeys = false;   // MariaDB: this transaction has taken its place among the key drawers
    bool committedInWork = false; // the keyed inserts committed the transaction writeTransaction began
    int serverBlocks = -1;        // whether the server runs keyed inserts as one statement; -1 not asked yet
    QElapsedTimer lostAt;         // when a statement last found the link lost
    QElapsedTimer sent;           // when the last statement went to the server
    qint64 heardAt = -1;          // when the server last answered this link (SilentServers' clock)
    std::function<void(DbConnection&)> reconnected;
    bool inWork = false; // writeTransaction runs its work
    std::unique_ptr<MarkedCommit> marked;
    // A file database this connection opened: the writes run on SQLite's own handle, so that the time a
    // writer holds the file is spent in SQLite, not in building names and errors for every value.
    sqlite3* file = nullptr;
    bool fileLooked = false;
    // By the program's SQL, and by the engine's (the connection's own statements); null: the driver
    // runs it.
    QHash<QString, sqlite3_stmt*> fileStatements;
    QHash<QString, sqlite3_stmt*> fileEngineStatements;

    void finalizeFileStatements()
    {
        for (auto* kept : {&fileStatements, &fileEngineStatements}) {
            for (sqlite3_stmt* s : std::as_const(*kept))
                sqlite3_finalize(s);
            kept->clear();
        }
    }
    void forgetFile()
    {
        finalizeFileStatements();
        file = nullptr;
        fileLooked = false;
    }

    // A statement after the write's own commit would run outside it: a fault of the caller.
    void refuseAfterCommit(const QString& source) const
    {
        if (inWork && committedInWork)
            throw AppError(ErrNo::Generic,
                           QStringLiteral("Programming error: a statement was run after the write's keyed "
                                          "inserts committed it; it would run outside the transaction."),
                           source);
    }

    // File databases: waits for this copy's turn among the writers, for a short time well below the busy
    // time-out. A turn that does not come in that time (a copy stopped while it waits, one writing long)
    // leaves the decision to SQLite's lock and busy handler: "locked" only when that wait runs out too.
    void enterWriterQueue(const QString& connectString, bool owned, const QSqlDatabase& db,
                          const std::shared_ptr<const DatabaseFolder>& folder)
    {
        if (!writersLooked) {
            writersLooked = true;
            const QString file = ConnectionAdapter::itemValue(connectString, QStringLiteral("Data Source"));
            const bool readOnly = ConnectionAdapter::itemValue(connectString, QStringLiteral("Mode"))
                                      .compare(QLatin1String("Read"), Qt::CaseInsensitive) == 0;
            if (owned && !file.isEmpty() && !readOnly)
                writers = folder ? std::make_unique<WriterQueue>(folder)
                                 : std::make_unique<WriterQueue>(ConnectionRoster::realFile(file));
        }
        if (!writers)
            return;
        writers->enter([&] {
            if (turnLimitMs < 0) { // set when the file was opened: asked once
                int busyMs = 0;
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("PRAGMA busy_timeout")) && q.next())
                    busyMs = q.value(0).toInt();
                if (busyMs <= 0) // our own busy handler stands in for SQLite's time-out
                    busyMs = ConnectionAdapter::SqliteBusyTimeoutMs;
                turnLimitMs = std::min(WriterQueue::TurnWaitMs, busyMs / 4);
            }
            return turnLimitMs;
        });
    }
    void leaveWriterQueue()
    {
        if (writers)
            writers->leave();
    }
};

namespace {

// Errors of a link the server dropped: gone away, lost during a query, lost at connect time,
// disconnected for inactivity, and the server's own word for a session it killed.
bool mysqlLinkLost(int code)
{
    return code == 2006 || code == 2013 || code == 2055 || code == 4031 || code == 1927;
}

// An ODBC source reports a lost link as a connection exception (SQLSTATE class 08) or, through a MySQL
// driver, with the client's own texts.
bool odbcLinkLost(const QSqlError& error)
{
    for (const QString& state : error.nativeErrorCode().split(u';', Qt::SkipEmptyParts))
        if (state.trimmed().startsWith(QLatin1String("08")))
            return true;
    const QString text = error.text();
    return text.contains(QLatin1String("server has gone away"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("Lost connection to"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("Communication link failure"), Qt::CaseInsensitive);
}

AppError closedError(const QString& source)
{
    return AppError(ErrNo::ObjectClosed,
                    QStringLiteral("Operation is not allowed when the object is closed."), source);
}

} // namespace

DbConnection::DbConnection() : d(std::make_unique<Impl>())
{
    d->marked = std::make_unique<MarkedCommit>(*this);
}

MarkedCommit& DbConnection::marks()
{
    return *d->marked;
}

DbConnection::~DbConnection()
{
    close();
}

std::shared_ptr<DbConnection> DbConnection::open(const QString& connectString, int timeoutSeconds)
{
    return open(connectString, timeoutSeconds, {});
}

std::shared_ptr<DbConnection> DbConnection::open(const QString& connectString, int timeoutSeconds,
                                                 const JoinStep& join)
{
    std::shared_ptr<DbConnection> conn(new DbConnection());
    conn->openLink(connectString, timeoutSeconds, join);
    // Which server this is, asked once at login rather than inside the first save; a save asks again
    // when this could not.
    if (conn->m_engine == DbEngine::MySQL) {
        try {
            conn->keyedOnServer();
        } catch (const AppError&) {
        }
        conn->d->marked->atLogin();
    }
    return conn;
}

std::shared_ptr<DbConnection> DbConnection::openForLongRead(const QString& connectString, int timeoutSeconds)
{
    std::shared_ptr<DbConnection> conn(new DbConnection());
    conn->m_longRead = true;
    conn->openLink(connectString, timeoutSeconds, {});
    return conn;
}

std::shared_ptr<DbConnection> DbConnection::adopt(const QString& connectionName, DbEngine engine)
{
    std::shared_ptr<DbConnection> conn(new DbConnection());
    static quint64 adopted = 0;
    conn->m_name = connectionName;
    conn->m_engine = engine;
    conn->m_owned = false;
    conn->m_serial = (quint64(1) << 62) + ++adopted;
    conn->m_dialect =
        engine == DbEngine::MySQL ? SqlTranslator::Dialect::MySQL : SqlTranslator::Dialect::SQLite;
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.isOpen())
        throw AppError(ErrNo::CannotOpenDatabase, QStringLiteral("The database connection is not open."),
                       QStringLiteral("DbConnection.Adopt"));
    if (engine == DbEngine::SQLite)
        JetFunctions::registerOn(db);
    return conn;
}

bool DbConnection::isOpen() const
{
    if (d->file)
        return true; // looked up while open, forgotten when closed
    if (d->stale)
        return true; // dropped by the server, not closed: made again at its next use
    if (m_name.isEmpty())
        return false;
    return QSqlDatabase::database(m_name, false).isOpen();
}

void DbConnection::close()
{
    if (m_name.isEmpty())
        return;
    d->statements.clear();
    d->forgetFile(); // SQLite closes no handle that still has statements
    if (m_owned) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            if (db.isOpen()) {
                if (d->depth > 0)
                    db.rollback(); // an unfinished write is never committed by closing
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    m_name.clear();
    d->writers.reset();
    d->writersLooked = false;
    d->turnLimitMs = -1;
    d->depth = 0;
    d->stale = false;
    d->commitLost = false;
    d->marked->linkChanged();
    m_inTransaction = false;
}

bool DbConnection::canReconnect() const
{
    return m_owned && m_engine != DbEngine::SQLite && !m_connectString.isEmpty();
}

void DbConnection::reconnect()
{
    const quint64 serial = m_serial;
    const QString connect = m_connectString;
    // The server ended any transaction together with the link.
    d->depth = 0;
    d->serverBlocks = -1;
    m_inTransaction = false;
    close();
    const int timeout = m_timeoutSeconds;
    const bool justLost =
        m_engine != DbEngine::SQLite && d->lostAt.isValid() && d->lostAt.elapsed() < JustLostMs;
    try {
        openLink(connect, timeout, {}, justLost);
    } catch (const AppError& e) {
        m_name.clear();
        m_serial = serial;
        d->stale = true;
        throw AppError(ErrNo::CannotOpenDatabase,
                       QStringLiteral("The connection to the database server was lost and could not be made "
                                      "again. %1")
                           .arg(e.text),
                       QStringLiteral("DbConnection.Reconnect"));
    }
    m_serial = serial;
    // A copy of its own: the hook may set itself again.
    if (const auto hook = d->reconnected)
        hook(*this);
}

void DbConnection::openLink(const QString& connect, int timeoutSeconds, const JoinStep& join, bool justLost)
{
    // A server found silent a moment ago has had its wait: its greeting gets the short limit.
    const bool server = ConnectionAdapter::targetOf(connect) != ConnectionAdapter::Target::SQLiteFile;
    const int limit = server && (justLost || SilentServers::recently(connect) >= 0) ? GreetingAfterLossSeconds
                                                                                    : timeoutSeconds;
    QElapsedTimer took;
    took.start();
    try {
        ConnectionAdapter::open(*this, connect, limit, join);
    } catch (const AppError&) {
        m_timeoutSeconds = timeoutSeconds;
        if (server && waitedOut(took, limit))
            SilentServers::note(connect);
        throw;
    }
    m_timeoutSeconds = timeoutSeconds;
    if (server) {
        SilentServers::heard(connect);
        d->heardAt = SilentServers::now();
    }
}

void DbConnection::whenReconnected(std::function<void(DbConnection&)> fn)
{
    d->reconnected = std::move(fn);
}

void DbConnection::ensureLink()
{
    // Another link found the server silent a moment ago, and this one has not heard from it since: made
    // again under the short limit rather than waited on once more (never inside a transaction).
    if (!d->stale && d->depth == 0 && canReconnect()) {
        const qint64 silentAt = SilentServers::recently(m_connectString);
        if (silentAt >= 0 && d->heardAt < silentAt)
            d->stale = true;
    }
    if (!d->stale)
        return;
    if (d->depth > 0) // the transaction went with the link: writeTransaction starts it again
        throw AppError(ErrNo::ConnectionLost,
                       QStringLiteral("The connection to the database server was lost; the change was not "
                                      "stored."),
                       QStringLiteral("DbConnection"));
    reconnect();
}

void DbConnection::linked(bool read, const std::function<void()>& fn)
{
    ensureLink();
    try {
        fn();
    } catch (const AppError& e) {
        if (e.number != ErrNo::ConnectionLost || !read || d->depth > 0 || !canReconnect())
            throw;
        reconnect();
        fn();
    }
}

QSqlDatabase DbConnection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

QString DbConnection::translate(const QString& jetSql) const
{
    auto it = d->translations.constFind(jetSql);
    if (it != d->translations.constEnd())
        return *it;
    const QString out = SqlTranslator::translate(jetSql, m_dialect);
    if (d->translations.size() > 4 * StatementCacheLimit)
        d->translations.clear();
    d->translations.insert(jetSql, out);
    return out;
}

QVariant DbConnection::toEngine(const QVariant& value) const
{
    if (!value.isValid() || value.isNull())
        return QVariant();
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? -1 : 0;
    case QMetaType::QDateTime:
        if (m_dialect == SqlTranslator::Dialect::MySQL)
            return value;
        return DateText::toStorage(value.toDateTime());
    case QMetaType::QDate:
        if (m_dialect == SqlTranslator::Dialect::MySQL)
            return QDateTime(value.toDate(), QTime(0, 0));
        return DateText::toStorage(value.toDate());
    default:
        return value;
    }
}

QVariant DbConnection::fromEngine(const QVariant& value) const
{
    if (!value.isValid() || value.isNull())
        return QVariant();
    if (value.typeId() == QMetaType::QString && m_dialect != SqlTranslator::Dialect::MySQL) {
        const QString s = value.toString();
        if (DateText::looksLikeStorage(s)) {
            const QDateTime dt = DateText::fromStorage(s);
            if (dt.isValid())
                return dt;
        }
    } else if (value.typeId() == QMetaType::QDate) {
        return QDateTime(value.toDate(), QTime(0, 0));
    }
    return value;
}

AppError DbConnection::errorOf(const QSqlError& error, const QString& source) const
{
    const QString native = error.nativeErrorCode();
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    const int code = native.toInt();
    auto make = [&](int number, const QString& message) {
        return AppError(number, message, source.isEmpty() ? QStringLiteral("DbConnection") : source);
    };
    const QString duplicate =
        QStringLiteral("The changes were not saved because they would create a duplicate "
                       "key in the table (%1).");
    const QString locked = QStringLiteral("The record is locked by another user; the change could not be "
                                          "saved (%1).");
    const_cast<DbConnection*>(this)->m_lastWasDeadlock = false;
    const bool lost = (m_engine == DbEngine::MySQL && mysqlLinkLost(code)) ||
                      (m_engine == DbEngine::ODBC && odbcLinkLost(error));
    if (lost) {
        // The server's own words stay in the text: the session log shows them.
        if (canReconnect())
            d->stale = true;
        d->lostAt.start();
        if (waitedOut(d->sent, ConnectionAdapter::serverWaitSeconds()))
            SilentServers::note(m_connectString);
        d->sent.invalidate();
        return make(ErrNo::ConnectionLost,
                    QStringLiteral("The connection to the database server was lost: %1").arg(text));
    }
    // An answer of the database or its files rather than a fault of the program: the cause in plain words,
    // then the engine's own.
    auto condition = [&](int number, const QString& cause) {
        return make(number, QStringLiteral("%1 (%2)").arg(cause, sqliteMessage(text)));
    };
    if (m_engine == DbEngine::SQLite) {
        // The connection turns extended result codes on: the plain code is their low byte.
        switch (code & 0xff) {
        case 19: // SQLITE_CONSTRAINT
            if (text.contains(QLatin1String("UNIQUE")) || text.contains(QLatin1String("PRIMARY KEY")))
                return make(ErrNo::DuplicateKey, duplicate.arg(text));
            if (text.contains(QLatin1String("NOT NULL")))
                return make(FieldCannotBeNull, text);
            return make(EngineFailure, text);
        case 5: // SQLITE_BUSY
        case 6: // SQLITE_LOCKED
            return make(ErrNo::RecordLocked, locked.arg(text));
        case 11: // SQLITE_CORRUPT
        case 26: // SQLITE_NOTADB
            return make(ErrNo::CannotOpenDatabase, damagedFileText() + text);
        default:
            break;
        }
        // A file beside the database that the file layer would not use, named. The copy carries on: once
        // it is removed the next statement works.
        const int plain = code & 0xff;
        if (plain == 8 || plain == 10 || plain == 14) // READONLY, IOERR, CANTOPEN
            if (const QString refused = SqliteOwnFiles::takeRefusal(); !refused.isEmpty())
                return condition(ErrNo::FileRefused, refused);
        switch (code & 0xff) {
        case 13: // SQLITE_FULL
            return condition(ErrNo::DiskFull,
                             QStringLiteral("The disk that holds the database is full: make room on it, then "
                                            "try again."));
        case 8:               // SQLITE_READONLY
            if (code == 1032) // SQLITE_READONLY_DBMOVED
                return condition(
                    ErrNo::NotWritable,
                    QStringLiteral("The database file was moved or removed while the program had "
                                   "it open: open the database again where it is now."));
            if (code == 1544) // SQLITE_READONLY_DIRECTORY
                return condition(
                    ErrNo::NotWritable,
                    QStringLiteral("The folder that holds the database cannot be written by this "
                                   "account."));
            return condition(
                ErrNo::NotWritable,
                QStringLiteral("The database file cannot be written by this account, or the disk "
                               "it is on takes no changes."));
        case 10:              // SQLITE_IOERR
            if (code == 3082) // SQLITE_IOERR_NOMEM
                break;
            return condition(ErrNo::DiskFailed,
                             QStringLiteral("The disk or share that holds the database failed to read or "
                                            "write: check it, then try again."));
        case 15: // SQLITE_PROTOCOL
            return condition(ErrNo::DiskFailed,
                             QStringLiteral("The locks of the database file did not answer as they should "
                                            "(a share whose locks fail): try again."));
        case 14: // SQLITE_CANTOPEN
            return condition(ErrNo::FileNotOpened,
                             QStringLiteral("A file of the database could not be opened: the file or its "
                                            "folder cannot be reached or written by this account."));
        default:
            break;
        }
        if ((code & 0xff) == 7 || code == 3082) // SQLITE_NOMEM, SQLITE_IOERR_NOMEM
            return condition(ErrNo::OutOfMemory,
                             QStringLiteral("The computer has no memory left for the database: close other "
                                            "programs, then try again."));
    } else {
        // The server's answers, through its own client or through ODBC.
        switch (code) {
        case 1021: // ER_DISK_FULL
        case 1114: // ER_RECORD_FILE_FULL
            return condition(ErrNo::DiskFull,
                             QStringLiteral("The database server has no room left: its disk or the table is "
                                            "full."));
        case 1290: // ER_OPTION_PREVENTS_STATEMENT (read_only)
        case 1792: // ER_CANT_EXECUTE_IN_READ_ONLY_TRANSACTION
        case 1836: // ER_READ_ONLY_MODE
            return condition(ErrNo::NotWritable,
                             QStringLiteral("The database server takes no changes now: it is read-only."));
        case 1044: // ER_DBACCESS_DENIED_ERROR
        case 1142: // ER_TABLEACCESS_DENIED_ERROR
        case 1143: // ER_COLUMNACCESS_DENIED_ERROR
        case 1227: // ER_SPECIFIC_ACCESS_DENIED_ERROR
        case 1370: // ER_PROCACCESS_DENIED_ERROR
            return condition(ErrNo::NotGranted,
                             QStringLiteral("This account is not allowed to do this on the database server: "
                                            "its administrator may grant it."));
        case 1037: // ER_OUTOFMEMORY
        case 1038: // ER_OUT_OF_SORTMEMORY
        case 1041: // ER_OUT_OF_RESOURCES
            return condition(ErrNo::OutOfMemory,
                             QStringLiteral("The database server has no memory left for this: try again "
                                            "later."));
        default:
            break;
        }
    }
    if (m_engine == DbEngine::MySQL) {
        switch (code) {
        case 1062:
        case 1586:
            return make(ErrNo::DuplicateKey, duplicate.arg(text));
        case 1213: // deadlock: the server rolled the transaction back
            const_cast<DbConnection*>(this)->m_lastWasDeadlock = true;
            return make(ErrNo::RecordLocked, locked.arg(text));
        case 1205:
            return make(ErrNo::RecordLocked, locked.arg(text));
        case 1146:
            return make(ErrNo::NoSuchTable, text);
        case 1054:
            return make(ErrNo::NoSuchColumn, text);
        case 1048:
            return make(FieldCannotBeNull, text);
        default:
            break;
        }
    }
    if (text.contains(QLatin1String("no such table"), Qt::CaseInsensitive))
        return make(ErrNo::NoSuchTable, text);
    if (text.contains(QLatin1String("no such column"), Qt::CaseInsensitive))
        return make(ErrNo::NoSuchColumn, text);
    if (text.contains(QLatin1String("UNIQUE constraint"), Qt::CaseInsensitive) ||
        text.contains(QLatin1String("Duplicate entry"), Qt::CaseInsensitive))
        return make(ErrNo::DuplicateKey, duplicate.arg(text));
    if (text.contains(QLatin1String("database is locked"), Qt::CaseInsensitive))
        return make(ErrNo::RecordLocked, locked.arg(text));
    return make(EngineFailure, sqliteMessage(text));
}

QString DbConnection::quoteName(const QString& name) const
{
    if (m_dialect == SqlTranslator::Dialect::MySQL)
        return u'`' + QString(name).replace(u'`', QLatin1String("``")) + u'`';
    return u'"' + QString(name).replace(u'"', QLatin1String("\"\"")) + u'"';
}

std::shared_ptr<QSqlQuery> DbConnection::statement(const QString& engineSql)
{
    d->refuseAfterCommit(QStringLiteral("DbConnection"));
    for (bool again = true;; again = false) {
        ensureLink();
        if (!isOpen())
            throw closedError(QStringLiteral("DbConnection"));
        auto it = d->statements.find(engineSql);
        if (it != d->statements.end() && it->use_count() == 1)
            return *it;
        auto q = std::make_shared<QSqlQuery>(database());
        q->setForwardOnly(true);
        d->sent.start();
        if (!q->prepare(engineSql)) {
            const AppError e = errorOf(q->lastError(), QStringLiteral("DbConnection.Prepare"));
            // A statement that failed to prepare never ran: outside a transaction it is prepared again
            // on the connection made again, a write as well as a read.
            if (!again || e.number != ErrNo::ConnectionLost || d->depth > 0 || !canReconnect())
                throw e;
            q.reset();
            reconnect();
            continue;
        }
        d->sent.invalidate();
        if (it == d->statements.end()) {
            if (d->statements.size() >= StatementCacheLimit)
                d->statements.clear();
            d->statements.insert(engineSql, q);
        }
        return q;
    }
}

void DbConnection::run(QSqlQuery& query, const QVariantList& binds, const QString& source)
{
    // QODBC hands a bound text to the driver with its terminating NUL counted, and a MariaDB server
    // behind it stores the NUL: texts go as their UTF-8 bytes instead (an empty text as empty bytes,
    // never as Null), which the link reads as text.
    const bool textAsBytes = m_engine == DbEngine::ODBC && m_dialect == SqlTranslator::Dialect::MySQL;
    for (int i = 0; i < binds.size(); ++i) {
        QVariant v = toEngine(binds.at(i));
        if (textAsBytes && v.typeId() == QMetaType::QString && !v.toString().isNull()) {
            const QByteArray bytes = v.toString().toUtf8();
            v = bytes.isNull() ? QByteArray("", 0) : bytes;
        }
        query.bindValue(i, v);
    }
    d->sent.start();
    if (!query.exec()) {
        const AppError e = errorOf(query.lastError(), source);
        query.finish();
        throw e;
    }
    d->sent.invalidate();
    d->heardAt = SilentServers::now();
}

namespace {

// A value bound as the SQLite driver binds it. Texts are bound in place: kept holds them until the
// statement has run and its values are cleared.
int bindOnFile(sqlite3_stmt* s, int at, const QVariant& value, QVarLengthArray<QByteArray, 8>& kept)
{
    // The driver's nulls: a null text or byte array, a date or time that is not valid.
    const bool null = !value.isValid() || value.isNull() ||
                      (value.typeId() == QMetaType::QString && value.toString().isNull()) ||
                      (value.typeId() == QMetaType::QByteArray && value.toByteArray().isNull()) ||
                      (value.typeId() == QMetaType::QDateTime && !value.toDateTime().isValid()) ||
                      (value.typeId() == QMetaType::QDate && value.toDate().isNull()) ||
                      (value.typeId() == QMetaType::QTime && !value.toTime().isValid());
    if (null)
        return sqlite3_bind_null(s, at);
    switch (value.typeId()) {
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob(s, at, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::Int:
    case QMetaType::Bool:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return sqlite3_bind_int64(s, at, value.toLongLong());
    case QMetaType::Double:
        return sqlite3_bind_double(s, at, value.toDouble());
    case QMetaType::QDateTime:
        return bindOnFile(s, at, value.toDateTime().toString(Qt::ISODateWithMs), kept);
    case QMetaType::QTime:
        return bindOnFile(s, at, value.toTime().toString(QStringLiteral("hh:mm:ss.zzz")), kept);
    case QMetaType::QString: {
        // The file keeps UTF-8: converted here once, not by SQLite inside the write.
        kept.append(static_cast<const QString*>(value.constData())->toUtf8());
        return sqlite3_bind_text(s, at, kept.last().constData(), int(kept.last().size()), SQLITE_STATIC);
    }
    default:
        return bindOnFile(s, at, value.toString(), kept);
    }
}

QVariant columnOnFile(sqlite3_stmt* s, int column)
{
    switch (sqlite3_column_type(s, column)) {
    case SQLITE_INTEGER:
        return qlonglong(sqlite3_column_int64(s, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(s, column);
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, column)),
                                 sqlite3_column_bytes(s, column));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(s, column)),
                          sqlite3_column_bytes(s, column));
    default:
        return {};
    }
}

} // namespace

sqlite3_stmt* DbConnection::fileStatement(const QString& sql, bool jet)
{
    if (!d->fileLooked && !m_name.isEmpty()) {
        d->fileLooked = true;
        if (m_owned && m_engine == DbEngine::SQLite)
            d->file = JetFunctions::sqliteHandle(database());
    }
    if (!d->file)
        return nullptr;
    auto& kept = jet ? d->fileStatements : d->fileEngineStatements;
    const auto it = kept.constFind(sql);
    if (it != kept.constEnd())
        return *it;
    if (kept.size() >= StatementCacheLimit)
        d->finalizeFileStatements(); // none is running: each is reset as soon as it has run
    const QByteArray text = (jet ? translate(sql) : sql).toUtf8();
    sqlite3_stmt* s = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(d->file, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &s,
                           &tail) != SQLITE_OK)
        return nullptr; // not kept: the driver reports why, and a later try may prepare
    if (s && tail && !QByteArray(tail).trimmed().isEmpty()) {
        sqlite3_finalize(s); // more than one statement: the driver refuses it
        s = nullptr;
    }
    kept.insert(sql, s);
    return s;
}

int DbConnection::runOnFile(sqlite3_stmt* statement, const QVariantList& binds, const QString& source,
                            QVariant* firstValue)
{
    QVarLengthArray<QByteArray, 8> kept;
    const auto done = [&] {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement); // the texts bound in place go with kept
    };
    const auto failed = [&](int code) {
        const QString text = QString::fromUtf8(sqlite3_errmsg(d->file));
        done();
        return errorOf(QSqlError(QStringLiteral("Unable to fetch row"), text, QSqlError::StatementError,
                                 QString::number(code)),
                       source);
    };
    for (int i = 0; i < binds.size(); ++i)
        if (const int rc = bindOnFile(statement, i + 1, toEngine(binds.at(i)), kept); rc != SQLITE_OK)
            throw failed(rc);
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw failed(rc);
    if (firstValue)
        *firstValue = rc == SQLITE_ROW ? columnOnFile(statement, 0) : QVariant();
    const int changed = sqlite3_changes(d->file);
    done();
    return changed;
}

int DbConnection::execute(const QString& jetSql, const QVariantList& binds)
{
    d->refuseAfterCommit(QStringLiteral("DbConnection"));
    if (sqlite3_stmt* s = fileStatement(jetSql); s && sqlite3_bind_parameter_count(s) == binds.size())
        return runOnFile(s, binds, QStringLiteral("DbConnection.Execute"));
    // A write is never run twice: whether a lost one reached the server is not known.
    auto q = statement(translate(jetSql));
    run(*q, binds, QStringLiteral("DbConnection.Execute"));
    const int n = q->numRowsAffected();
    q->finish();
    return n;
}

QSqlQuery DbConnection::query(const QString& jetSql, const QVariantList& binds)
{
    std::optional<QSqlQuery> result;
    d->refuseAfterCommit(QStringLiteral("DbConnection.Query"));
    linked(true, [&] {
        ensureLink();
        if (!isOpen())
            throw closedError(QStringLiteral("DbConnection.Query"));
        QSqlQuery q(database());
        q.setForwardOnly(true);
        if (!q.prepare(translate(jetSql)))
            throw errorOf(q.lastError(), QStringLiteral("DbConnection.Query"));
        run(q, binds, QStringLiteral("DbConnection.Query"));
        result.emplace(std::move(q));
    });
    return std::move(*result);
}

QVariant DbConnection::scalar(const QString& jetSql, const QVariantList& binds)
{
    QVariant v;
    linked(true, [&] {
        auto q = statement(translate(jetSql));
        run(*q, binds, QStringLiteral("DbConnection.Scalar"));
        if (q->next())
            v = fromEngine(q->value(0));
        q->finish();
    });
    return v;
}

void DbConnection::beginTrans()
{
    d->refuseAfterCommit(QStringLiteral("DbConnection.BeginTrans"));
    if (d->depth > 0) {
        ++d->depth;
        return;
    }
    if (m_engine == DbEngine::SQLite)
        d->enterWriterQueue(m_connectString, m_owned, database(), m_folder);
    struct Leave
    {
        Impl* impl;
        bool begun = false;
        ~Leave()
        {
            if (!begun)
                impl->leaveWriterQueue();
        }
    } leave{d.get()};
    if (m_engine == DbEngine::SQLite)
        ConnectionAdapter::refuseWriteIntoLog(*this);
    // Nothing has begun yet: a link found lost is made again and the start tried once more.
    linked(true, [&] {
        ensureLink();
        if (!isOpen())
            throw closedError(QStringLiteral("DbConnection.BeginTrans"));
        d->marked->beforeWrite();
        // IMMEDIATE takes the write lock now (waiting up to the busy time-out), so a key drawn inside
        // cannot be drawn by another copy before this one commits.
        if (sqlite3_stmt* s = fileStatement(QStringLiteral("BEGIN IMMEDIATE"), false)) {
            runOnFile(s, {}, QStringLiteral("DbConnection.BeginTrans"));
            return;
        }
        QSqlDatabase db = database();
        d->sent.start();
        if (m_engine == DbEngine::ODBC) {
            if (!db.transaction())
                throw errorOf(db.lastError(), QStringLiteral("DbConnection.BeginTrans"));
        } else {
            QSqlQuery q(db);
            const QString sql = m_engine == DbEngine::SQLite ? QStringLiteral("BEGIN IMMEDIATE")
                                                             : QStringLiteral("START TRANSACTION");
            if (!q.exec(sql))
                throw errorOf(q.lastError(), QStringLiteral("DbConnection.BeginTrans"));
        }
        d->sent.invalidate();
    });
    d->depth = 1;
    d->queuedForKeys = false;
    d->committedInWork = false;
    m_inTransaction = true;
    leave.begun = true;
}

void DbConnection::commitTrans()
{
    if (d->depth == 0)
        throw AppError(3034,
                       QStringLiteral("You tried to commit or roll back a transaction without first "
                                      "beginning a transaction."),
                       QStringLiteral("DbConnection.CommitTrans"));
    if (d->depth > 1) {
        --d->depth;
        return;
    }
    ensureLink();
    d->marked->writeBeforeCommit();
    const auto failed = [&](const QSqlError& error) {
        const AppError e = errorOf(error, QStringLiteral("DbConnection.CommitTrans"));
        if (e.number == ErrNo::ConnectionLost) {
            d->commitLost = true; // stored or not: only a look at the data can tell
            d->depth = 0;
            m_inTransaction = false;
        }
        return e;
    };
    d->sent.start();
    if (sqlite3_stmt* s = fileStatement(QStringLiteral("COMMIT"), false)) {
        runOnFile(s, {}, QStringLiteral("DbConnection.CommitTrans"));
    } else if (m_engine == DbEngine::ODBC) {
        QSqlDatabase db = database();
        if (!db.commit())
            throw failed(db.lastError());
    } else {
        QSqlQuery q(database());
        if (!q.exec(QStringLiteral("COMMIT")))
            throw failed(q.lastError());
    }
    d->sent.invalidate();
    d->depth = 0;
    m_inTransaction = false;
    ++m_commits;
    d->marked->disarm();
    d->leaveWriterQueue();
}

void DbConnection::rollbackTrans()
{
    if (d->depth == 0)
        throw AppError(3034,
                       QStringLiteral("You tried to commit or roll back a transaction without first "
                                      "beginning a transaction."),
                       QStringLiteral("DbConnection.RollbackTrans"));
    d->depth = 0;
    m_inTransaction = false;
    d->marked->disarm();
    struct Leave
    {
        Impl* impl;
        ~Leave() { impl->leaveWriterQueue(); }
    } leave{d.get()};
    if (d->stale)
        return; // the server rolled it back when the link went
    if (sqlite3_stmt* s = fileStatement(QStringLiteral("ROLLBACK"), false)) {
        runOnFile(s, {}, QStringLiteral("DbConnection.RollbackTrans"));
        return;
    }
    QSqlDatabase db = database();
    if (m_engine == DbEngine::ODBC) {
        if (!db.rollback())
            throw errorOf(db.lastError(), QStringLiteral("DbConnection.RollbackTrans"));
        return;
    }
    QSqlQuery q(db);
    // after a deadlock MariaDB has already rolled back; ROLLBACK then succeeds as a no-op
    if (!q.exec(QStringLiteral("ROLLBACK")))
        throw errorOf(q.lastError(), QStringLiteral("DbConnection.RollbackTrans"));
}

QString DbConnection::drawSql(const QString& table, const QString& column, bool takePlace) const
{
    // Asked for inside the write, while the other writers wait: each made once.
    QString key = table;
    key.append(u'\n').append(column).append(takePlace ? u'1' : u'0');
    const auto it = d->drawSqls.constFind(key);
    if (it != d->drawSqls.constEnd())
        return *it;
    const QString sql =
        takePlace ? QStringLiteral("SELECT MIN(%1), MAX(%1) FROM %2 FOR UPDATE")
                        .arg(quoteName(column), quoteName(table))
                  : QStringLiteral("SELECT MAX(%1) FROM %2").arg(quoteName(column), quoteName(table));
    if (d->drawSqls.size() >= StatementCacheLimit)
        d->drawSqls.clear();
    d->drawSqls.insert(key, sql);
    return sql;
}

bool DbConnection::drawTakesPlace() const
{
    return m_engine == DbEngine::MySQL && !d->queuedForKeys;
}

void DbConnection::prepare(const QString& jetSql)
{
    if (!fileStatement(jetSql))
        statement(translate(jetSql));
}

void DbConnection::prepareKeyDraw(const QString& table, const QString& column)
{
    if (!SqlTranslator::isPlainName(table) || !SqlTranslator::isPlainName(column))
        return; // drawKey says why
    if (m_engine == DbEngine::MySQL)
        statement(drawSql(table, column, true));
    const QString sql = drawSql(table, column, false);
    if (!fileStatement(sql, false))
        statement(sql);
}

void DbConnection::prepareKeyed(const QList<KeyDraw>& draws, const QList<KeyedRow>& rows)
{
    if (keyedOnServer()) {
        QVariantList values;
        const QString set =
            keyedValuesSql(rows, &values, d->marked->wouldArm() ? WriteMark::freshMark() : QString());
        if (!set.isEmpty())
            statement(set);
        return;
    }
    for (const KeyDraw& k : draws)
        prepareKeyDraw(k.table, k.column);
    for (const KeyedRow& r : rows)
        prepare(r.jetSql);
}

namespace {
std::atomic<bool> g_oneByOneKeys{false};
}

void DbConnection::setOneByOneKeys(bool oneByOne)
{
    g_oneByOneKeys = oneByOne;
}

bool DbConnection::isDamagedFile(const AppError& e)
{
    return e.number == ErrNo::CannotOpenDatabase && e.text.startsWith(damagedFileText());
}

QString DbConnection::engineWords(const AppError& damaged)
{
    return damaged.text.mid(damagedFileText().size());
}

bool DbConnection::keyedOnServer()
{
    if (m_engine != DbEngine::MySQL || d->depth > 1 || g_oneByOneKeys)
        return false;
    if (d->serverBlocks < 0) {
        // Blocks of statements (BEGIN NOT ATOMIC) are MariaDB's, from 10.1; a MySQL server draws and
        // inserts statement by statement.
        const QString version = scalar(QStringLiteral("SELECT VERSION()")).toString();
        const QStringList parts = version.section(u'-', 0, 0).split(u'.');
        const int major = parts.value(0).toInt(), minor = parts.value(1).toInt();
        d->serverBlocks = version.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive) &&
                          (major > 10 || (major == 10 && minor >= 1));
    }
    return d->serverBlocks == 1;
}

namespace {
bool isKeyPlace(const DbConnection::KeyedRow& row, int bind)
{
    for (const DbConnection::KeyUse& k : row.keys)
        if (k.bind == bind)
            return true;
    return false;
}
} // namespace

QString DbConnection::keyedValuesSql(const QList<KeyedRow>& rows, QVariantList* values,
                                     const QString& mark) const
{
    QStringList sets;
    if (!mark.isEmpty()) {
        sets << QStringLiteral("@mv_mark = ?");
        *values << mark;
    }
    for (const KeyedRow& row : rows) {
        for (int i = 0; i < row.binds.size(); ++i) {
            if (isKeyPlace(row, i))
                continue;
            sets << QStringLiteral("@mv_value%1 = ?").arg(values->size() - (mark.isEmpty() ? 0 : 1));
            *values << row.binds.at(i);
        }
    }
    return sets.isEmpty() ? QString() : QStringLiteral("SET ") + sets.join(QStringLiteral(", "));
}

QString DbConnection::keyedBlock(const QList<KeyDraw>& draws, const QList<KeyedRow>& rows) const
{
    // The place among the drawers is held from the first draw to the commit: nothing runs between them
    // that need not, so each key is read as the largest value and used as that plus one (or the value for
    // an empty table) where it is needed.
    QStringList lines{QStringLiteral("BEGIN NOT ATOMIC")};
    QStringList keys;
    for (int i = 0; i < draws.size(); ++i) {
        const KeyDraw& k = draws.at(i);
        const QString largest = QStringLiteral("@mv_largest%1").arg(i);
        const QString column = quoteName(k.column), table = quoteName(k.table);
        // The first draw takes the transaction's place among the drawers, as drawKey's does: the first
        // row is locked before the largest is read (MIN before MAX), so the largest is read once the
        // copies before have committed.
        if (i == 0 && drawTakesPlace())
            lines << QStringLiteral("SELECT MIN(%1), MAX(%1) INTO @mv_low, %2 FROM %3 FOR UPDATE;")
                         .arg(column, largest, table);
        else
            lines << QStringLiteral("SELECT MAX(%1) INTO %2 FROM %3;").arg(column, largest, table);
        keys << QStringLiteral("IFNULL(%1 + 1, %2)").arg(largest).arg(k.emptyValue);
    }
    int value = 0;
    for (const KeyedRow& row : rows) {
        QStringList marks;
        for (int i = 0; i < row.binds.size(); ++i) {
            QString mark;
            for (const KeyUse& k : row.keys)
                if (k.bind == i)
                    mark = QStringLiteral("(%1 + %2)").arg(keys.at(k.draw)).arg(k.offset);
            marks << (mark.isEmpty() ? QStringLiteral("@mv_value%1").arg(value++) : mark);
        }
        const QString sql = SqlTranslator::withMarksReplaced(translate(row.jetSql), marks);
        if (sql.isEmpty())
            return {};
        lines << sql + u';';
    }
    if (d->marked->armed())
        lines << CommitLookup::blockInsertSql(keys, d->marked->armedMark().markedAt);
    lines << QStringLiteral("COMMIT;") << QStringLiteral("SELECT %1;").arg(keys.join(QStringLiteral(", ")))
          << QStringLiteral("END");
    return lines.join(u'\n');
}

QList<qint64> DbConnection::insertKeyedAndCommit(const QList<KeyDraw>& draws, const QList<KeyedRow>& rows)
{
    const QString source = QStringLiteral("DbConnection.InsertKeyed");
    for (const KeyDraw& k : draws)
        if (!SqlTranslator::isPlainName(k.table) || !SqlTranslator::isPlainName(k.column))
            throw AppError(
                ErrNo::Generic,
                QStringLiteral("'%1.%2' is not a valid table and column name.").arg(k.table, k.column),
                source);
    for (const KeyedRow& row : rows)
        for (const KeyUse& k : row.keys)
            if (k.draw < 0 || k.draw >= draws.size() || k.bind < 0 || k.bind >= row.binds.size())
                throw AppError(ErrNo::Generic, QStringLiteral("A row uses a key that is not drawn."), source);
    if (d->depth == 0)
        throw AppError(ErrNo::Generic, QStringLiteral("Keys are drawn only inside a write transaction."),
                       source);
    d->refuseAfterCommit(source);
    QList<qint64> keys;
    if (!keyedOnServer() || draws.isEmpty()) {
        for (const KeyDraw& k : draws)
            keys << drawKey(k.table, k.column, k.emptyValue);
        for (const KeyedRow& row : rows) {
            QVariantList binds = row.binds;
            for (const KeyUse& k : row.keys)
                binds[k.bind] = keys.at(k.draw) + k.offset;
            execute(row.jetSql, binds);
        }
        if (d->depth == 1) {
            d->marked->setKeys(keys);
            commitTrans();
            d->committedInWork = true;
        }
        return keys;
    }
    const QString block = keyedBlock(draws, rows);
    if (block.isEmpty())
        throw AppError(ErrNo::Generic, QStringLiteral("A row's statement does not match its values."),
                       source);
    QVariantList values;
    const QString set = keyedValuesSql(rows, &values, d->marked->armedMark().mark);
    if (!set.isEmpty()) {
        auto q = statement(set);
        run(*q, values, source);
        q->finish();
    }
    QSqlQuery q(database());
    q.setForwardOnly(true);
    d->sent.start();
    if (!q.exec(block)) {
        const AppError e = errorOf(q.lastError(), source);
        if (e.number == ErrNo::ConnectionLost) {
            d->commitLost = true; // the block holds the commit: stored or not, only a look can tell
            d->depth = 0;
            m_inTransaction = false;
        }
        throw e; // anything else stopped before the commit: the transaction is still open
    }
    d->sent.invalidate();
    d->depth = 0;
    m_inTransaction = false;
    d->committedInWork = true;
    ++m_commits;
    d->marked->disarm();
    if (q.next())
        for (int i = 0; i < draws.size(); ++i)
            keys << q.value(i).toLongLong();
    q.finish();
    return keys;
}

qint64 DbConnection::drawKey(const QString& table, const QString& column, qint64 emptyValue)
{
    if (!SqlTranslator::isPlainName(table) || !SqlTranslator::isPlainName(column))
        throw AppError(ErrNo::Generic,
                       QStringLiteral("'%1.%2' is not a valid table and column name.").arg(table, column),
                       QStringLiteral("DbConnection.DrawKey"));
    if (d->depth == 0)
        throw AppError(ErrNo::Generic, QStringLiteral("A key is drawn only inside a write transaction."),
                       QStringLiteral("DbConnection.DrawKey"));
    QVariant v;
    d->refuseAfterCommit(QStringLiteral("DbConnection.DrawKey"));
    if (drawTakesPlace()) {
        // Copies that draw keys queue on the table's first row, which every drawer locks: the server
        // grants it in the order the copies asked, each the moment the one before commits. Queued on the
        // last row instead, a newcomer would lock the newest row at once while earlier copies still wait
        // on the row before it, and an unlucky copy could lose round after round. The largest key is read
        // by the same statement once the first row is granted, so it sees what the copies before stored.
        // Callers draw as late as they can: the place is held to commit.
        auto q = statement(drawSql(table, column, true));
        run(*q, {}, QStringLiteral("DbConnection.DrawKey"));
        if (q->next())
            v = q->value(1);
        q->finish();
        d->queuedForKeys = true;
    } else {
        // SQLite: the writer already holds the whole file. MariaDB: this transaction holds its place among
        // the drawers, so the largest committed key is read without a lock; locking another table's rows
        // here would hold them while copies that changed those rows wait for this one's place. A row
        // written past the queue (a typed key, say) may still take the number: the duplicate runs the
        // write again.
        const QString sql = drawSql(table, column, false);
        if (sqlite3_stmt* s = fileStatement(sql, false)) {
            runOnFile(s, {}, QStringLiteral("DbConnection.DrawKey"), &v);
        } else {
            auto q = statement(sql);
            run(*q, {}, QStringLiteral("DbConnection.DrawKey"));
            if (q->next())
                v = q->value(0);
            q->finish();
        }
    }
    if (!v.isValid() || v.isNull())
        return emptyValue;
    return v.toLongLong() + 1;
}

WriteOutcome DbConnection::settlePending(WriteMark& pending)
{
    // A write found stored committed on this connection, as when writeTransaction finds it.
    const WriteOutcome outcome = d->marked->settle(pending);
    if (outcome == WriteOutcome::StoredByEarlierSave)
        ++m_commits;
    return outcome;
}

WriteOutcome DbConnection::writeTransaction(const std::function<void()>& work, int attempts,
                                            WriteMark* pending)
{
    if (d->depth > 0) { // part of a larger write: that one retries
        work();
        return WriteOutcome::Stored;
    }
    WriteMark own;
    WriteMark& mark = pending ? *pending : own;
    const QByteArray edit = mark.edit;
    // The edit this write is made from: kept with its mark while the outcome is not known.
    const auto keepPending = [&](WriteMark sent) {
        sent.edit = edit;
        mark = std::move(sent);
    };
    if (mark.isSet()) {
        // An earlier run of this write may have been stored: it is looked for before anything is written.
        if (d->marked->settle(mark) == WriteOutcome::StoredByEarlierSave) {
            ++m_commits;
            return WriteOutcome::StoredByEarlierSave;
        }
    }
    mark.uncheckable = false;
    // Rolls back whatever leaves the work unfinished, an exception of any kind included.
    struct Guard
    {
        DbConnection* conn;
        bool open = true;
        ~Guard()
        {
            if (!open || conn->d->depth == 0)
                return;
            try {
                conn->rollbackTrans();
            } catch (const AppError&) {
                // the first error is the one to report; the transaction is over either way
            }
        }
    };
    struct InWork
    {
        Impl* impl;
        InWork(Impl* i) : impl(i) { impl->inWork = true; }
        ~InWork()
        {
            impl->inWork = false;
            impl->committedInWork = false;
        }
    };
    for (int attempt = 1;; ++attempt) {
        beginTrans();
        Guard guard{this};
        InWork scope(d.get());
        d->marked->arm();
        try {
            work();
            if (!std::exchange(d->committedInWork, false))
                commitTrans();
            guard.open = false;
            d->marked->disarm();
            mark.clear();
            return WriteOutcome::Stored;
        } catch (const AppError& e) {
            d->committedInWork = false;
            const WriteMark sent = d->marked->takeArmed();
            if (e.number == ErrNo::ConnectionLost && canReconnect()) {
                guard.open = false;
                if (std::exchange(d->commitLost, false)) {
                    // The commit was on its way: stored or not, only the lookup can tell, and only
                    // where a mark was written.
                    if (!sent.isSet()) {
                        mark.clear();
                        mark.edit = edit;
                        mark.uncheckable = true;
                        throw MarkedCommit::notKnown(e.text, e.source, false);
                    }
                    keepPending(sent);
                    if (d->marked->settle(mark) == WriteOutcome::StoredByEarlierSave) {
                        ++m_commits;
                        return WriteOutcome::StoredByEarlierSave;
                    }
                    if (attempt < attempts)
                        continue;
                    throw AppError(ErrNo::ConnectionLost,
                                   QStringLiteral("The connection to the database server was lost again and "
                                                  "again; the change was not stored. %1")
                                       .arg(e.text),
                                   e.source);
                }
                if (attempt < attempts) {
                    // The old session may still hold rows it waited for or changed (the server notices
                    // the lost client only later): it is ended before the work runs again.
                    const WriteMark old = d->marked->session();
                    reconnect(); // a server that stays away ends the save here (3044): nothing was stored
                    d->marked->endOld(old);
                    continue; // it never reached its commit: run it again from its start
                }
                throw;
            }
            const bool deadlock = m_lastWasDeadlock && e.number == ErrNo::RecordLocked;
            // The keyed block found the table of marks removed: run again, the table made anew first.
            const bool marksGone = d->marked->tableWentWith(e);
            if ((e.number == ErrNo::DuplicateKey || deadlock || marksGone) && attempt < attempts) {
                guard.open = false;
                try {
                    rollbackTrans();
                } catch (const AppError&) {
                    // as above
                }
                // copies that collided would collide again at once: wait a little, each its own time
                QThread::msleep(1 + QRandomGenerator::global()->bounded(5 * attempt));
                continue;
            }
            throw;
        }
    }
}
