#pragma once

#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <memory>

class DbConnection;

// A query's rows read from a MariaDB/MySQL server one at a time, as the server sends them. The SQL
// driver keeps a whole result in memory before the first row is handed out (a prepared statement's
// result is stored, and so is a plain one's); read here, a million rows take the memory of one. The
// values come as the driver gives them (its types: integers, dates as local QDate/QDateTime, the rest as
// text or a double, a null as a null QVariant of the column's type). Until the last row is read the link
// runs nothing else: it is meant for a connection of its own. A read cut short (destroyed before its
// end) ends its link's session on the server's side as well.
class ServerRowStream
{
public:
    // Prepares engineSql on the connection's link, binds the values in order and runs it; throws the
    // connection's AppError when the server refuses it or the link is lost (never runs it again).
    ServerRowStream(DbConnection& connection, const QString& engineSql, const QVariantList& binds);
    ~ServerRowStream();
    ServerRowStream(const ServerRowStream&) = delete;
    ServerRowStream& operator=(const ServerRowStream&) = delete;

    const QStringList& columns() const { return m_columns; }
    // The next row; false at the end. Throws the connection's AppError when the read fails on the way.
    bool next();
    QVariant value(int column) const;

    // The server's id of the connection's session (for KILL QUERY over another link); 0 when it is not a
    // link of the server's own route.
    static qlonglong sessionOf(DbConnection& connection);
    // The socket of the connection's link; -1 when it has none.
    static int socketOf(DbConnection& connection);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    QStringList m_columns;
};
