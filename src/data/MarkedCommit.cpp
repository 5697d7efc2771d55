#include "data/MarkedCommit.h"

#include "data/CommitLookup.h"
#include "data/DbConnection.h"

#include <QSqlQuery>

namespace {
const QString kSource = QStringLiteral("MarkedCommit");
constexpr int PruneBatch = 500;
} // namespace

MarkedCommit::MarkedCommit(DbConnection& conn) : m_conn(conn) {}

bool MarkedCommit::prepareTable()
{
    if (m_tableReady)
        return true;
    // Found by reading it: an account without CREATE writes marks into the table the set-up made.
    QSqlQuery look(m_conn.database());
    if (look.exec(QStringLiteral("SELECT 1 FROM WriteMarks LIMIT 0"))) {
        m_tableReady = true;
        return true;
    }
    const AppError missing = m_conn.errorOf(look.lastError(), kSource);
    if (missing.number == ErrNo::ConnectionLost)
        throw missing;
    if (missing.number != ErrNo::NoSuchTable)
        return false;
    // An existing database set up before marks, or a table removed since: made here where the account may
    // (outside any transaction: a CREATE ends one on MariaDB), with its reserved row in the same statement,
    // so that a mark written before it is never taken as "not stored". A table another copy made
    // meanwhile is left as it is.
    QSqlQuery create(m_conn.database());
    if (!create.exec(CommitLookup::createTableSql())) {
        const AppError e = m_conn.errorOf(create.lastError(), kSource);
        if (e.number == ErrNo::ConnectionLost)
            throw e;
        return false;
    }
    m_tableReady = true;
    return true;
}

void MarkedCommit::tableGone()
{
    m_tableReady = false;
    m_armed.clear();
    m_keys.clear();
}

bool MarkedCommit::tableWentWith(const AppError& error)
{
    if (error.number != ErrNo::NoSuchTable ||
        !error.text.contains(QLatin1String("writemarks"), Qt::CaseInsensitive))
        return false;
    tableGone();
    return true;
}

void MarkedCommit::prune()
{
    // The old marks are picked by a plain read (it takes no lock) and removed by their keys, so the
    // removal never waits on a mark another copy has written and not committed yet. The newest time
    // removed is left first: a lookup that misses a mark at or below it cannot say "not stored".
    try {
        QStringList old;
        qint64 newest = 0;
        {
            auto q = m_conn.statement(QStringLiteral("SELECT Mark, %1 FROM WriteMarks "
                                                     "WHERE MarkedAt < UTC_TIMESTAMP() - INTERVAL %2 DAY AND "
                                                     "Mark <> ? LIMIT %3")
                                          .arg(CommitLookup::epochFromUtc(QStringLiteral("MarkedAt")))
                                          .arg(KeptDays)
                                          .arg(PruneBatch));
            m_conn.run(*q, {CommitLookup::removedRow()}, kSource);
            while (q->next()) {
                old << q->value(0).toString();
                newest = qMax(newest, q->value(1).toLongLong());
            }
            q->finish();
        }
        if (old.isEmpty())
            return;
        {
            auto up = m_conn.statement(
                // Its time is the prune's from now on ("0" for the second made); a row made here names
                // the table anew.
                QStringLiteral(
                    "INSERT INTO WriteMarks (Mark, MarkedAt, WriteKeys) VALUES (?, %1, "
                    "CONCAT('UTC ', REPLACE(UUID(), '-', ''), ' 0')) ON DUPLICATE KEY UPDATE "
                    "MarkedAt = GREATEST(MarkedAt, VALUES(MarkedAt)), WriteKeys = "
                    "IF(WriteKeys LIKE 'UTC % %', CONCAT(SUBSTRING_INDEX(WriteKeys, ' ', 2), ' 0'), "
                    "WriteKeys)")
                    .arg(CommitLookup::utcFromEpoch(QStringLiteral("?"))));
            m_conn.run(*up, {CommitLookup::removedRow(), newest}, kSource);
            up->finish();
        }
        QStringList places(old.size(), QStringLiteral("?"));
        QVariantList binds(old.cbegin(), old.cend());
        auto del = m_conn.statement(QStringLiteral("DELETE FROM WriteMarks WHERE Mark IN (%1)")
                                        .arg(places.join(QStringLiteral(", "))));
        m_conn.run(*del, binds, kSource);
        del->finish();
    } catch (const AppError&) {
        // Old marks only take room: they are removed at another login.
    }
}

void MarkedCommit::atLogin()
{
    try {
        if (prepareTable())
            prune();
        beforeWrite();
    } catch (const AppError&) {
        // Asked again at the first write.
    }
}

void MarkedCommit::linkChanged()
{
    m_session = 0;
    m_serverStart = 0;
    m_armed.clear();
    m_keys.clear();
}

void MarkedCommit::beforeWrite()
{
    if (m_conn.engine() != DbEngine::MySQL || !m_conn.canReconnect())
        return;
    if (!prepareTable())
        return;
    if (m_session == 0 && !CommitLookup(m_conn).readSession(&m_session, &m_serverStart))
        m_session = 0; // this write runs without a mark; the next one asks again
}

void MarkedCommit::arm()
{
    m_armed.clear();
    m_keys.clear();
    if (!wouldArm())
        return;
    // The server's time, in the write's transaction: the prune ages the mark by the server's clock, and
    // this machine's may differ from it by any amount. With it, the table the mark goes into: the
    // transaction holds it from here, so no other can take its place before the commit.
    qint64 at = 0;
    QString table;
    const auto read = [&](const QString& sql, const QVariantList& binds) {
        auto q = m_conn.statement(sql);
        m_conn.run(*q, binds, kSource);
        if (q->next()) {
            at = q->value(0).toLongLong();
            table = binds.isEmpty() ? QString() : q->value(1).toString();
        }
        q->finish();
    };
    try {
        try {
            read(QStringLiteral("SELECT UNIX_TIMESTAMP(), (SELECT WriteKeys FROM WriteMarks WHERE Mark = ?)"),
                 {CommitLookup::removedRow()});
        } catch (const AppError& e) {
            // The table gone: the mark's insert finds that out and the next write makes it again.
            if (e.number != ErrNo::NoSuchTable)
                throw;
            read(QStringLiteral("SELECT UNIX_TIMESTAMP()"), {});
        }
    } catch (const AppError&) {
        // This run goes without a mark; a lost link is heard again by the write's own statements.
    }
    if (at > 0) {
        m_armed = WriteMark();
        m_armed.mark = WriteMark::freshMark();
        m_armed.session = m_session;
        m_armed.serverStart = m_serverStart;
        m_armed.markedAt = at;
        m_armed.table = table;
    }
}

WriteMark MarkedCommit::takeArmed()
{
    WriteMark out = std::exchange(m_armed, WriteMark());
    m_keys.clear();
    return out;
}

void MarkedCommit::disarm()
{
    m_armed.clear();
    m_keys.clear();
}

void MarkedCommit::writeBeforeCommit()
{
    if (!m_armed.isSet())
        return;
    // In the same transaction: found after a lost link, it says this write was stored.
    QStringList keys;
    for (qint64 k : std::as_const(m_keys))
        keys << QString::number(k);
    try {
        auto q = m_conn.statement(CommitLookup::insertSql());
        m_conn.run(*q,
                   {m_armed.mark, m_armed.markedAt, keys.isEmpty() ? QVariant() : QVariant(keys.join(u','))},
                   kSource);
        q->finish();
    } catch (const AppError& e) {
        // The table removed while the copy runs: the refused insert ends only itself, and this write
        // goes on without a mark (its lookup would say it cannot be checked).
        if (e.number != ErrNo::NoSuchTable)
            throw;
        tableGone();
    }
}

WriteMark MarkedCommit::session() const
{
    WriteMark out;
    out.session = m_session;
    out.serverStart = m_serverStart;
    return out;
}

bool MarkedCommit::endOld(const WriteMark& old)
{
    if (old.session <= 0)
        return false;
    try {
        m_conn.ensureLink();
        return CommitLookup(m_conn).endSession(old, m_conn.timeoutSeconds() * 1000);
    } catch (const AppError&) {
        return false;
    }
}

AppError MarkedCommit::notKnown(const QString& why, const QString& source, bool checkable)
{
    const QString head =
        checkable ? QStringLiteral("The connection to the database server was lost while the change was "
                                   "being committed. Whether it was stored is not known yet; Retry looks "
                                   "for it before saving again. %1")
                  : QStringLiteral("The connection to the database server was lost while the change was "
                                   "being committed. Whether it was stored cannot be checked. %1");
    return AppError(ErrNo::OutcomeNotKnown, head.arg(why),
                    source.isEmpty() ? QStringLiteral("DbConnection.WriteTransaction") : source);
}

WriteOutcome MarkedCommit::settle(WriteMark& mark)
{
    if (!mark.isSet()) {
        mark.uncheckable = true;
        throw notKnown({}, {}, false);
    }
    try {
        m_conn.ensureLink();
    } catch (const AppError& e) {
        throw notKnown(e.text, {}, true);
    }
    switch (CommitLookup(m_conn).look(mark, m_conn.timeoutSeconds() * 1000)) {
    case CommitLookup::Outcome::Stored:
        return WriteOutcome::StoredByEarlierSave;
    case CommitLookup::Outcome::NotStored:
        mark.clear();
        return WriteOutcome::NotStored;
    case CommitLookup::Outcome::Uncheckable: {
        // The mark may have been removed (older than what is kept, or with its table): its absence
        // says nothing.
        const QByteArray edit = mark.edit;
        mark.clear();
        mark.edit = edit;
        mark.uncheckable = true;
        m_tableReady = false; // the table may have gone: the next write looks for it again
        throw notKnown(QStringLiteral("Its mark may have been removed since."), {}, false);
    }
    case CommitLookup::Outcome::NotKnown:
        break;
    }
    throw notKnown(QStringLiteral("The server could not yet be asked."), {}, true);
}
