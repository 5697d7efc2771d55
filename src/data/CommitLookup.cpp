#include "data/CommitLookup.h"

#include "common/AppError.h"
#include "data/DbConnection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <optional>

namespace {
const QString kSource = QStringLiteral("CommitLookup");
constexpr int UnknownThread = 1094;

// Marks are binary text: MariaDB compares text case-insensitively unless told otherwise. The table comes
// with its reserved row in one statement: a lookup that finds the table finds the row. The row's time is
// the second the table was made (older copies read it as the newest time removed), its WriteKeys the
// table's identity: "UTC", a UUID and that second. Times are UTC, written and read without the session's
// zone, so that an hour repeated at the end of summer time moves none.
const QString kCreateTable =
    QStringLiteral("CREATE TABLE IF NOT EXISTS WriteMarks ("
                   " Mark CHAR(32) CHARACTER SET ascii COLLATE ascii_bin NOT NULL PRIMARY KEY,"
                   " MarkedAt DATETIME NOT NULL,"
                   " WriteKeys VARCHAR(255) CHARACTER SET ascii COLLATE ascii_bin NULL,"
                   " INDEX WriteMarksAt (MarkedAt)"
                   ") ENGINE=InnoDB"
                   " SELECT '~removed' AS Mark, UTC_TIMESTAMP() AS MarkedAt,"
                   " CONCAT('UTC ', REPLACE(UUID(), '-', ''), ' ', UNIX_TIMESTAMP()) AS WriteKeys");
} // namespace

CommitLookup::CommitLookup(DbConnection& conn) : m_conn(conn) {}

QString CommitLookup::tableName(const QString& reservedKeys)
{
    return reservedKeys.section(u' ', 0, 1);
}

QString CommitLookup::insertSql()
{
    return QStringLiteral("INSERT INTO WriteMarks (Mark, MarkedAt, WriteKeys) VALUES (?, %1, ?)")
        .arg(utcFromEpoch(QStringLiteral("?")));
}

QString CommitLookup::removedRow()
{
    return QStringLiteral("~removed");
}

QString CommitLookup::utcFromEpoch(const QString& seconds)
{
    return QStringLiteral("TIMESTAMPADD(SECOND, %1, '1970-01-01 00:00:00')").arg(seconds);
}

QString CommitLookup::epochFromUtc(const QString& column)
{
    return QStringLiteral("TIMESTAMPDIFF(SECOND, '1970-01-01 00:00:00', %1)").arg(column);
}

QString CommitLookup::blockInsertSql(const QStringList& keyExpressions, qint64 markedAt)
{
    const QString keys =
        keyExpressions.isEmpty()
            ? QStringLiteral("NULL")
            : QStringLiteral("CONCAT_WS(',', %1)").arg(keyExpressions.join(QStringLiteral(", ")));
    // The time is the server's own, read in this transaction: a number of ours, never a user's text.
    return QStringLiteral("INSERT INTO WriteMarks (Mark, MarkedAt, WriteKeys) VALUES (@mv_mark, %1, %2);")
        .arg(utcFromEpoch(QString::number(markedAt)), keys);
}

namespace {
std::atomic<bool> g_sessionReadsFail{false};
std::function<std::unique_ptr<CommitLookup::WaitView>()> g_waitViews;
} // namespace

void CommitLookup::setWaitViews(std::function<std::unique_ptr<WaitView>()> make)
{
    g_waitViews = std::move(make);
}

void CommitLookup::setSessionReadsFail(bool fail)
{
    g_sessionReadsFail = fail;
}

QString CommitLookup::createTableSql()
{
    return kCreateTable;
}

bool CommitLookup::readSession(qint64* session, qint64* serverStart)
{
    try {
        if (g_sessionReadsFail)
            throw AppError(ErrNo::Generic, QStringLiteral("The session could not be read."), kSource);
        // SHOW GLOBAL STATUS is answered by every MariaDB and MySQL server; the status tables of
        // information_schema are not (MySQL 8.0 removed them).
        qint64 uptime = -1;
        {
            auto status = m_conn.statement(QStringLiteral("SHOW GLOBAL STATUS LIKE 'Uptime'"));
            m_conn.run(*status, {}, kSource);
            if (status->next())
                uptime = status->value(1).toLongLong();
            status->finish();
        }
        auto q = m_conn.statement(QStringLiteral("SELECT CONNECTION_ID(), UNIX_TIMESTAMP()"));
        m_conn.run(*q, {}, kSource);
        const bool found = q->next();
        if (found) {
            *session = q->value(0).toLongLong();
            *serverStart = q->value(1).toLongLong() - uptime;
        }
        q->finish();
        return found && uptime >= 0 && *session > 0;
    } catch (const AppError& e) {
        if (e.number == ErrNo::ConnectionLost)
            throw;
        return false;
    }
}

bool CommitLookup::endSession(const WriteMark& mark, int waitMs)
{
    if (mark.session <= 0)
        return false;
    qint64 now = 0, start = 0;
    if (!readSession(&now, &start))
        return false; // which server this is cannot be told: nothing is killed
    // Ids begin again with a server started anew: the old session went with the old server, and its id
    // may belong to another copy by now.
    if (qAbs(start - mark.serverStart) > 1 || now < mark.session)
        return true;
    if (now == mark.session)
        return false;
    {
        // An id of our own reading, never a user's text. A session already gone answers "unknown thread".
        QSqlQuery kill(m_conn.database());
        if (!kill.exec(QStringLiteral("KILL CONNECTION %1").arg(mark.session))) {
            const AppError e = m_conn.errorOf(kill.lastError(), kSource);
            if (e.number == ErrNo::ConnectionLost)
                throw e;
            // Only "unknown thread" says it is gone; a session this account may not end may still commit
            // (and may not even be listed to it).
            if (kill.lastError().nativeErrorCode().toInt() != UnknownThread)
                return false;
        }
    }
    // A session killed in its COMMIT finishes it first; it leaves the list once it can change nothing.
    auto there =
        m_conn.statement(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ?"));
    const QDeadlineTimer deadline(waitMs);
    QElapsedTimer waited;
    waited.start();
    // On the main thread the wait is shown from its first step, with Cancel.
    const bool shown = g_waitViews && QCoreApplication::instance() &&
                       QThread::currentThread() == QCoreApplication::instance()->thread();
    std::unique_ptr<WaitView> view;
    for (;;) {
        m_conn.run(*there, {mark.session}, kSource);
        const bool present = there->next() && there->value(0).toLongLong() > 0;
        there->finish();
        if (!present)
            return true;
        if (deadline.hasExpired())
            return false;
        if (shown && !view)
            view = g_waitViews();
        if (view) {
            if (!view->step(waited.elapsed()))
                return false; // cancelled: not known yet
        } else {
            QThread::msleep(20);
        }
    }
}

CommitLookup::Outcome CommitLookup::look(WriteMark& mark, int waitMs)
{
    if (!mark.isSet())
        return Outcome::NotKnown;
    try {
        if (!endSession(mark, waitMs))
            return Outcome::NotKnown;
        // The mark and the reserved row, in one read: a prune leaves its time before it removes.
        auto q = m_conn.statement(
            QStringLiteral("SELECT Mark, WriteKeys, %1, UNIX_TIMESTAMP(MarkedAt) FROM WriteMarks WHERE Mark "
                           "IN (?, ?)")
                .arg(epochFromUtc(QStringLiteral("MarkedAt"))));
        m_conn.run(*q, {mark.mark, removedRow()}, kSource);
        bool found = false;
        QString keys, table;
        std::optional<qint64> removedUpTo;
        while (q->next()) {
            if (q->value(0).toString() == mark.mark) {
                found = true;
                keys = q->value(1).toString();
                continue;
            }
            table = q->value(1).toString();
            const qint64 utc = q->value(2).toLongLong();
            const QStringList parts = table.split(u' ');
            if (parts.size() == 3 && parts.at(0) == QLatin1String("UTC")) {
                // Its time is the second the table was made until a prune left its own ("0").
                if (parts.at(2) == QLatin1String("0") || utc > parts.at(2).toLongLong())
                    removedUpTo = utc;
            } else {
                // An older copy's row holds its session's time: the later of both readings.
                removedUpTo = qMax(utc, q->value(3).toLongLong());
            }
        }
        q->finish();
        if (!found) {
            // A table made again since the mark was written holds none of the marks before it.
            if (tableName(table) != tableName(mark.table))
                return Outcome::Uncheckable;
            return removedUpTo && mark.markedAt <= *removedUpTo ? Outcome::Uncheckable : Outcome::NotStored;
        }
        mark.stored = true;
        mark.keys.clear();
        for (const QString& k : keys.split(u',', Qt::SkipEmptyParts))
            mark.keys << k.toLongLong();
        return Outcome::Stored;
    } catch (const AppError& e) {
        // The table went, and the mark with it; otherwise the server went again: nothing is known yet.
        return e.number == ErrNo::NoSuchTable ? Outcome::Uncheckable : Outcome::NotKnown;
    }
}
