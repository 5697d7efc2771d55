#include "data/MarkedCommit.h"

#include "data/CommitLookup.h"
#include "data/DbConnection.h"

#include <QSqlQuery>

namespace {
const QString kSource = QStringLiteral("MarkedCommit");
// A day's margin below what is kept: the clocks of this machine and the server may differ.
constexpr qint64 LookableSeconds = qint64(MarkedCommit::KeptDays - 1) * 24 * 3600;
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
    // An existing database set up before marks: made here where the account may (outside any
    // transaction: a CREATE ends one on MariaDB).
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

void MarkedCommit::prune()
{
    // The old marks are picked by a plain read (it takes no lock) and removed by their keys, so the
    // removal never waits on a mark another copy has written and not committed yet.
    try {
        QStringList old;
        {
            auto q = m_conn.statement(QStringLiteral("SELECT Mark FROM WriteMarks WHERE MarkedAt < NOW() - "
                                                     "INTERVAL %1 DAY LIMIT %2")
                                          .arg(KeptDays)
                                          .arg(PruneBatch));
            m_conn.run(*q, {}, kSource);
            while (q->next())
                old << q->value(0).toString();
            q->finish();
        }
        if (old.isEmpty())
            return;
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
    if (wouldArm())
        m_armed = WriteMark{WriteMark::freshMark(),
                            m_session,
                            m_serverStart,
                            false,
                            {},
                            QDateTime::currentSecsSinceEpoch(),
                            {},
                            false};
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
    auto q = m_conn.statement(CommitLookup::insertSql());
    m_conn.run(*q, {m_armed.mark, keys.isEmpty() ? QVariant() : QVariant(keys.join(u','))}, kSource);
    q->finish();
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
    // A mark older than what is kept may be gone: its absence says nothing.
    if (mark.markedAt > 0 && QDateTime::currentSecsSinceEpoch() - mark.markedAt > LookableSeconds) {
        const QByteArray edit = mark.edit;
        mark.clear();
        mark.edit = edit;
        mark.uncheckable = true;
        throw notKnown(QStringLiteral("The save was made too long ago to be looked for."), {}, false);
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
    case CommitLookup::Outcome::NotKnown:
        break;
    }
    throw notKnown(QStringLiteral("The server could not yet be asked."), {}, true);
}
