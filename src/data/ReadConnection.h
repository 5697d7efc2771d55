#pragma once

#include "data/DbConnection.h"

#include <QString>
#include <functional>

// The one connection the lookup lists read through, kept open beside the main connection instead of a
// connection per list. It is opened from gstrDBConnect when it is not open or the main connection changed
// (another connection object or another connection string), and opened afresh once when a read on it
// fails, which also gets over a server that dropped the link. It only ever reads (a file database is
// opened read-only).
class ReadConnection
{
public:
    // What the database looked like at a read: equal stamps mean no copy committed a change in between.
    struct Stamp
    {
        quint64 connection = 0; // which opening of the read connection
        qint64 version = -1;    // the engine's change counter; -1 when the engine cannot tell
        bool known() const { return version >= 0; }
        bool operator==(const Stamp&) const = default;
    };

    static ReadConnection& instance();

    // The string a connection that only reads opens with: a file database read-only (SQLite's read-only
    // open, which writes nothing beside the file and never moves its layout), a server one as it is.
    static QString readOnlyConnect(const QString& connect);

    // Runs work on the connection; when it fails, reopens the connection and runs it once more. The
    // second failure is thrown.
    void read(const std::function<void(DbConnection&, const Stamp&)>& work);

    void close();
    // Openings so far (for tests).
    quint64 opens() const { return m_opens; }
    // The open connection, or null (for tests).
    DbConnectionPtr connection() const { return m_conn; }

private:
    ReadConnection() = default;
    // Open, and opened for the main connection as it is now.
    bool isCurrent() const;
    void open();
    Stamp stamp();

    DbConnectionPtr m_conn;
    QString m_connect;
    quint64 m_mainSerial = 0;
    quint64 m_opens = 0;
};
