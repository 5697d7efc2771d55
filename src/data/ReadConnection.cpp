#include "data/ReadConnection.h"

#include "common/ModuleRegistry.h"
#include "data/ConnectionAdapter.h"
#include "data/modDatabase.h"

#include <QCoreApplication>

ReadConnection& ReadConnection::instance()
{
    // Never destroyed: the connection is closed with the application object, while the SQL drivers are
    // still loaded, not by a static destructor after them.
    static ReadConnection* shared = [] {
        auto* rc = new ReadConnection();
        qAddPostRoutine([] { ReadConnection::instance().close(); });
        return rc;
    }();
    return *shared;
}

// A file database is read with SQLite's read-only open: this connection writes nothing, so nothing that
// opening a file may write (its layout moved to the current one) runs on the worker that reads.
QString ReadConnection::readOnlyConnect(const QString& connect)
{
    if (ConnectionAdapter::targetOf(connect) != ConnectionAdapter::Target::SQLiteFile)
        return connect;
    QStringList parts;
    for (const ConnectionAdapter::Item& it : ConnectionAdapter::parseItems(connect))
        if (it.key.compare(QLatin1String("Mode"), Qt::CaseInsensitive) != 0)
            parts << it.key + u'=' + ConnectionAdapter::quoteValue(it.value, false);
    parts << QStringLiteral("Mode=Read");
    return parts.join(u';');
}

void ReadConnection::close()
{
    if (m_conn)
        m_conn->close();
    m_conn.reset();
    m_connect.clear();
    m_mainSerial = 0;
}

bool ReadConnection::isCurrent() const
{
    const quint64 mainSerial = gcnDatabase ? gcnDatabase->serial() : 0;
    return m_conn && m_conn->isOpen() && m_connect == gstrDBConnect && m_mainSerial == mainSerial;
}

void ReadConnection::open()
{
    close();
    ++m_opens;
    m_conn = DbConnection::open(readOnlyConnect(gstrDBConnect), 30);
    if (m_conn->engine() == DbEngine::MySQL)
        modDatabase::joinServerRoster(*m_conn);
    m_connect = gstrDBConnect;
    m_mainSerial = gcnDatabase ? gcnDatabase->serial() : 0;
}

ReadConnection::Stamp ReadConnection::stamp()
{
    Stamp s;
    s.connection = m_opens;
    // SQLite counts the commits of every other connection, the main one included, in data_version.
    // MariaDB has no cheap counter that a commit is sure to move: its lists are read every time.
    if (m_conn->engine() != DbEngine::SQLite)
        return s;
    auto q = m_conn->statement(QStringLiteral("PRAGMA data_version"));
    m_conn->run(*q, {}, QStringLiteral("ReadConnection"));
    if (q->next())
        s.version = q->value(0).toLongLong();
    q->finish();
    return s;
}

void ReadConnection::read(const std::function<void(DbConnection&, const Stamp&)>& work)
{
    for (bool again = false;; again = true) {
        const bool fresh = !isCurrent();
        try {
            if (fresh)
                open();
            const Stamp s = stamp();
            work(*m_conn, s);
            return;
        } catch (const AppError&) {
            // A connection opened for this read failed already: another one would not do better.
            if (fresh || again)
                throw;
            close();
        }
    }
}

namespace {
void resetReadConnection()
{
    ReadConnection::instance().close();
}
} // namespace

MARVOLAN_REGISTER_RESET(resetReadConnection)
