/*
 * Runs one query on a MariaDB/MySQL link through the client library beneath the Qt driver, and
 * hands its rows out one fetch at a time. The constructor takes the MYSQL* from the open
 * connection, prepares the statement, binds the inputs and executes without storing the result. It
 * then binds one output slot per column, of the kind typeOf gives. next() fetches into those
 * slots, growing and refetching any text that did not fit, and value() turns the current slots
 * into a QVariant. Impl owns the statement and its metadata; its destructor shuts the socket while
 * rows remain unread.
 */
#include "data/ServerRowStream.h"

#include "common/AppError.h"
#include "data/DbConnection.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <mariadb/mysql.h>
#include <sys/socket.h>
#include <vector>

namespace {

// Gives a handle only for a MySQL engine whose database is open and has a driver. The driver's
// handle variant holds a MYSQL* under either of two type names; any other name, or an invalid
// handle, yields nullptr, which callers take as having no link.
MYSQL* mysqlOf(DbConnection& connection)
{
    if (connection.engine() != DbEngine::MySQL)
        return nullptr;
    const QSqlDatabase db = connection.database();
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "MYSQL*") != 0 && qstrcmp(handle.typeName(), "st_mysql*") != 0))
        return nullptr;
    // The variant's data is the pointer itself, so it is read through a pointer to a const
    // pointer.
    return *static_cast<MYSQL* const*>(handle.constData());
}

// The driver's type of a column, as it reads it.
QMetaType::Type typeOf(const MYSQL_FIELD& field)
{
    // UNSIGNED_FLAG picks the unsigned twin of each integer kind: a TINY column with the flag is
    // UChar, without it Char.
    const bool sign = !(field.flags & UNSIGNED_FLAG);
    switch (field.type) {
    case MYSQL_TYPE_TINY:
        return sign ? QMetaType::Char : QMetaType::UChar;
    case MYSQL_TYPE_SHORT:
        return sign ? QMetaType::Short : QMetaType::UShort;
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
        return sign ? QMetaType::Int : QMetaType::UInt;
    case MYSQL_TYPE_YEAR:
        // YEAR is Int whatever the flag says.
        return QMetaType::Int;
    case MYSQL_TYPE_BIT:
    // BIT shares the 64-bit kind, so its value comes through the same long long slot as the
    // integers.
    case MYSQL_TYPE_LONGLONG:
        return sign ? QMetaType::LongLong : QMetaType::ULongLong;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
    // These come out as Double, but they are not integers or times, so the constructor binds them
    // as text and value() parses that text.
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        return QMetaType::Double;
    case MYSQL_TYPE_DATE:
        return QMetaType::QDate;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
        return QMetaType::QDateTime;
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_GEOMETRY:
        // BINARY_FLAG separates byte strings and blobs, which come out as QByteArray, from
        // character text, which comes out as QString.
        return (field.flags & BINARY_FLAG) ? QMetaType::QByteArray : QMetaType::QString;
    default:
        // Any type not listed, such as TIME, is read and returned as text.
        return QMetaType::QString;
    }
}

// Every kind listed here is fetched into the one long long slot, and value() narrows it back to
// the column's kind.
bool isInteger(QMetaType::Type t)
{
    return t == QMetaType::Char || t == QMetaType::UChar || t == QMetaType::Short || t == QMetaType::UShort ||
           t == QMetaType::Int || t == QMetaType::UInt || t == QMetaType::LongLong ||
           t == QMetaType::ULongLong;
}

// Room a text column starts with; a longer value grows it.
constexpr unsigned long FirstTextRoom = 1024;

} // namespace

// Holds the library handles and the buffers the output binds point into. Both must stay in place
// from the bind until the last fetch.
struct ServerRowStream::Impl
{
    // Held by reference, so the connection must outlive the stream; fail() needs it to build its
    // error.
    DbConnection& connection;
    MYSQL* mysql = nullptr;
    MYSQL_STMT* stmt = nullptr;
    MYSQL_RES* meta = nullptr;
    // Copied from the database once, at construction; it decides what value() returns for a Double
    // column.
    QSql::NumericalPrecisionPolicy precision = QSql::LowPrecisionDouble;
    // One slot per result column. MYSQL_BIND holds pointers into it, so columns is sized once,
    // before the bind, and never resized afterwards.
    struct Column
    {
        QMetaType::Type type = QMetaType::QString;
        bool time = false; // read into when
        // The text buffer of a string or blob column. length receives the value's full length even
        // when this buffer was too small for it.
        std::vector<char> text;
        long long integer = 0;
        MYSQL_TIME when{};
        unsigned long length = 0;
        my_bool null = 0;
        my_bool error = 0;
    };
    std::vector<Column> columns;
    // Runs parallel to columns. It is bound again whenever next() swaps in a larger text buffer.
    std::vector<MYSQL_BIND> out;
    bool running = false; // the statement runs and its rows are not all read
    // Set when a fetch reports no more data, or at once when the statement returns no result set;
    // next() then returns false without calling the library.
    bool ended = false;

    explicit Impl(DbConnection& c) : connection(c) {}
    ~Impl()
    {
        if (!stmt)
            return;
        // Only a statement with unread rows needs the socket shut. Once every row has been read,
        // mysql_stmt_close has nothing left to drain.
        if (running && !ended) {
            // Closing would read the rest of the rows off the link first: the link is shut instead, and
            // the server ends the statement at its next write.
            const int socket = int(mysql_get_socket(mysql));
            if (socket >= 0)
                ::shutdown(socket, SHUT_RDWR);
        }
        // The metadata is freed before the statement that produced it is closed.
        if (meta)
            mysql_free_result(meta);
        mysql_stmt_close(stmt);
    }

    [[noreturn]] void fail(const QString& what)
    {
        // Uses the statement's error once a statement exists, else the connection's. The number
        // becomes the QSqlError's native code, and errorOf turns the result into the AppError that
        // is thrown.
        const unsigned code = stmt ? mysql_stmt_errno(stmt) : mysql_errno(mysql);
        const QString text = QString::fromUtf8(stmt ? mysql_stmt_error(stmt) : mysql_error(mysql));
        throw connection.errorOf(QSqlError(what, text, QSqlError::StatementError, QString::number(code)),
                                 QStringLiteral("DbConnection.Query"));
    }
};

ServerRowStream::ServerRowStream(DbConnection& connection, const QString& engineSql,
                                 const QVariantList& binds)
    : d(std::make_unique<Impl>(connection))
{
    Impl& s = *d;
    s.mysql = mysqlOf(connection);
    // Throws ObjectClosed for a connection that is not MySQL, is not open, or exposes no usable
    // handle.
    if (!s.mysql)
        throw AppError(ErrNo::ObjectClosed, QStringLiteral("The database connection is not open."),
                       QStringLiteral("DbConnection.Query"));
    s.precision = connection.database().numericalPrecisionPolicy();
    s.stmt = mysql_stmt_init(s.mysql);
    if (!s.stmt)
        s.fail(QStringLiteral("Unable to prepare statement"));
    const QByteArray sql = engineSql.toUtf8();
    // The statement text is passed as UTF-8 with its byte length given.
    if (mysql_stmt_prepare(s.stmt, sql.constData(), sql.size()) != 0)
        s.fail(QStringLiteral("Unable to prepare statement"));

    // The values bound as the driver binds them.
    const unsigned long count = mysql_stmt_param_count(s.stmt);
    // Each bound value keeps its storage in these vectors, indexed like in. They live until the
    // execute below, because each MYSQL_BIND only points at them.
    std::vector<MYSQL_BIND> in(count);
    std::vector<QByteArray> texts(count);
    std::vector<MYSQL_TIME> times(count);
    std::vector<long long> integers(count);
    std::vector<double> doubles(count);
    std::vector<my_bool> nulls(count);
    for (unsigned long i = 0; i < count; ++i) {
        // When there are fewer binds than marks, binds.value returns an invalid QVariant, so the
        // extra marks are bound as NULL.
        const QVariant v = connection.toEngine(binds.value(int(i)));
        MYSQL_BIND& b = in[i];
        nulls[i] = !v.isValid() || v.isNull();
        b.is_null = &nulls[i];
        switch (v.typeId()) {
        case QMetaType::QByteArray:
            texts[i] = v.toByteArray();
            b.buffer_type = MYSQL_TYPE_BLOB;
            b.buffer = texts[i].data();
            b.buffer_length = texts[i].size();
            break;
        case QMetaType::QDate:
        case QMetaType::QDateTime: {
            // A QDate is sent as a datetime at midnight.
            const QDateTime at =
                v.typeId() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
            MYSQL_TIME& t = times[i];
            t.year = unsigned(at.date().year());
            t.month = unsigned(at.date().month());
            t.day = unsigned(at.date().day());
            t.hour = unsigned(at.time().hour());
            t.minute = unsigned(at.time().minute());
            t.second = unsigned(at.time().second());
            // Milliseconds become the microseconds the library expects: 250 ms is 250000.
            t.second_part = static_cast<unsigned long>(at.time().msec()) * 1000;
            t.time_type = MYSQL_TIMESTAMP_DATETIME;
            b.buffer_type = MYSQL_TYPE_DATETIME;
            b.buffer = &t;
            b.buffer_length = sizeof(MYSQL_TIME);
            break;
        }
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::UChar:
            // Every integer kind, and Bool, is widened to long long. Only ULongLong is marked
            // unsigned, since UInt and the smaller kinds fit a signed 64-bit value.
            integers[i] = v.toLongLong();
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &integers[i];
            b.buffer_length = sizeof(long long);
            b.is_unsigned = v.typeId() == QMetaType::ULongLong;
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            doubles[i] = v.toDouble();
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = &doubles[i];
            b.buffer_length = sizeof(double);
            break;
        default:
            // Any other type, such as QString or QTime, is sent as its UTF-8 text.
            texts[i] = v.toString().toUtf8();
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = texts[i].data();
            b.buffer_length = texts[i].size();
            break;
        }
    }
    // Parameters are bound only when the statement has marks.
    if (count > 0 && mysql_stmt_bind_param(s.stmt, in.data()) != 0)
        s.fail(QStringLiteral("Unable to bind value"));
    // Not stored: each fetch takes the next row off the link.
    if (mysql_stmt_execute(s.stmt) != 0)
        s.fail(QStringLiteral("Unable to execute statement"));
    s.running = true;

    s.meta = mysql_stmt_result_metadata(s.stmt);
    // A statement without a result set, such as an UPDATE, has no metadata. It is marked ended, so
    // next() returns false at once.
    if (!s.meta) {
        s.ended = true;
        return;
    }
    const unsigned n = mysql_num_fields(s.meta);
    const MYSQL_FIELD* fields = mysql_fetch_fields(s.meta);
    s.columns.resize(n);
    s.out.assign(n, MYSQL_BIND{});
    for (unsigned i = 0; i < n; ++i) {
        const MYSQL_FIELD& f = fields[i];
        Impl::Column& c = s.columns[i];
        MYSQL_BIND& b = s.out[i];
        m_columns << QString::fromUtf8(f.name);
        c.type = typeOf(f);
        b.is_null = &c.null;
        b.length = &c.length;
        b.error = &c.error;
        if (isInteger(c.type)) {
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &c.integer;
            b.buffer_length = sizeof(long long);
            b.is_unsigned = (f.flags & UNSIGNED_FLAG) ? 1 : 0;
        } else if (c.type == QMetaType::QDate || c.type == QMetaType::QDateTime) {
            c.time = true;
            b.buffer_type = f.type;
            b.buffer = &c.when;
            b.buffer_length = sizeof(MYSQL_TIME);
        } else {
            // The buffer starts at the declared length, capped at FirstTextRoom, plus one byte. A
            // column declared 40 long gets 41 bytes; a long blob gets 1025.
            c.text.resize(std::min<unsigned long>(f.length, FirstTextRoom) + 1);
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = c.text.data();
            b.buffer_length = c.text.size();
        }
    }
    if (mysql_stmt_bind_result(s.stmt, s.out.data()) != 0)
        s.fail(QStringLiteral("Unable to bind outvalues"));
}

ServerRowStream::~ServerRowStream() = default;

bool ServerRowStream::next()
{
    Impl& s = *d;
    if (s.ended)
        return false;
    // MYSQL_DATA_TRUNCATED is neither end nor error, so it falls through to the loop below, which
    // rereads what did not fit.
    const int r = mysql_stmt_fetch(s.stmt);
    if (r == MYSQL_NO_DATA) {
        s.ended = true;
        return false;
    }
    if (r == 1)
        s.fail(QStringLiteral("Unable to fetch data"));
    // A text longer than its room is read again whole, into room that then stays bound.
    bool grown = false;
    for (unsigned i = 0; i < s.columns.size(); ++i) {
        Impl::Column& c = s.columns[i];
        MYSQL_BIND& b = s.out[i];
        // Only a non-null text whose length passes its buffer needs rereading. Nulls, times and
        // integers are skipped.
        if (c.null || c.time || isInteger(c.type) || c.length <= b.buffer_length)
            continue;
        // The buffer is sized to the full length plus one, so later values of that size fit
        // without a reread.
        c.text.resize(c.length + 1);
        b.buffer = c.text.data();
        b.buffer_length = c.text.size();
        grown = true;
        // Fetches column i again from offset 0 into the larger buffer, using this bind directly.
        if (mysql_stmt_fetch_column(s.stmt, &b, i, 0) != 0)
            s.fail(QStringLiteral("Unable to fetch data"));
    }
    // Later fetches use the bound set, which still points at the old buffers, so it is bound again
    // with the new ones.
    if (grown && mysql_stmt_bind_result(s.stmt, s.out.data()) != 0)
        s.fail(QStringLiteral("Unable to bind outvalues"));
    return true;
}

QVariant ServerRowStream::value(int column) const
{
    // An index outside the columns gives an invalid QVariant.
    if (column < 0 || column >= int(d->columns.size()))
        return QVariant();
    const Impl::Column& c = d->columns[size_t(column)];
    if (c.null)
        return QVariant(QMetaType(c.type));
    switch (c.type) {
    // Char comes back as int, and UChar below as uint.
    case QMetaType::Char:
    case QMetaType::Int:
        return int(c.integer);
    case QMetaType::UChar:
    case QMetaType::UInt:
        return uint(c.integer);
    case QMetaType::Short:
        return QVariant::fromValue(short(c.integer));
    case QMetaType::UShort:
        return QVariant::fromValue(ushort(c.integer));
    case QMetaType::LongLong:
        return qlonglong(c.integer);
    case QMetaType::ULongLong:
        return qulonglong(c.integer);
    case QMetaType::QDate:
        return QDate(int(c.when.year), int(c.when.month), int(c.when.day));
    case QMetaType::QDateTime:
        return QDateTime(
            QDate(int(c.when.year), int(c.when.month), int(c.when.day)),
            QTime(int(c.when.hour), int(c.when.minute), int(c.when.second), int(c.when.second_part / 1000)));
    case QMetaType::QByteArray:
        return QByteArray(c.text.data(), qsizetype(c.length));
    case QMetaType::Double: {
        const QString text = QString::fromUtf8(c.text.data(), qsizetype(c.length));
        bool ok = false;
        const double number = text.toDouble(&ok);
        // The precision policy chooses the result. LowPrecisionInt32 and LowPrecisionInt64
        // truncate the parsed number. LowPrecisionDouble gives the double, or an invalid QVariant
        // when the text does not parse. Any other policy keeps the text: "12.50" stays "12.50"
        // instead of becoming 12.5.
        switch (d->precision) {
        case QSql::LowPrecisionInt32:
            return QVariant(number).toInt();
        case QSql::LowPrecisionInt64:
            return QVariant(number).toLongLong();
        case QSql::LowPrecisionDouble:
            return ok ? QVariant(number) : QVariant();
        default:
            return text;
        }
    }
    default:
        return QString::fromUtf8(c.text.data(), qsizetype(c.length));
    }
}

qlonglong ServerRowStream::sessionOf(DbConnection& connection)
{
    MYSQL* mysql = mysqlOf(connection);
    // The thread id is the server's session id for this link; 0 when there is no link.
    return mysql ? qlonglong(mysql_thread_id(mysql)) : 0;
}

int ServerRowStream::socketOf(DbConnection& connection)
{
    MYSQL* mysql = mysqlOf(connection);
    // Gives -1 when the connection has no MySQL link.
    return mysql ? int(mysql_get_socket(mysql)) : -1;
}
