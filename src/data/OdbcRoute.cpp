/*
 * Works out which ODBC driver a connection string reaches, and adjusts the string for it.
 * driverFile takes DRIVER or DSN from the string and falls back to the driver manager's odbc.ini
 * and odbcinst.ini entries to find the driver's library. driverOf sorts that file name into
 * MariaDB, SQLite3 or Unknown. withOptions rebuilds a MariaDB string with option bits, time-outs
 * and a charset of its own. ask reads driver and server names off an open QODBC connection through
 * SQLGetInfo, and sqliteText and untestedText turn those answers into messages for the user.
 */
#include "data/OdbcRoute.h"

#include "common/AppError.h"
#include "data/ConnectionAdapter.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QVariant>

#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

namespace {

// An entry of the driver manager's odbc.ini (data sources) or odbcinst.ini (drivers), user and system
// files alike; empty when missing.
QString profileEntry(const QString& section, const char* entry, const char* file)
{
    if (section.isEmpty())
        return {};
    // The buffer is zeroed and the length used is held to one below its size, so an entry longer
    // than the buffer is cut short, never read past its end.
    char value[1024] = {};
    const QByteArray name = section.toUtf8();
    const int n = SQLGetPrivateProfileString(name.constData(), entry, "", value, int(sizeof value), file);
    return n > 0 ? QString::fromUtf8(value, qMin<int>(n, int(sizeof value) - 1)).trimmed() : QString();
}

// A DRIVER= value or a data source's Driver entry: a library path, or the name of a driver whose entry
// names the library.
QString libraryOf(const QString& driver)
{
    // A value with a slash is taken as a library path already. A driver name without a Driver
    // entry is returned unchanged, so the caller still has a name to classify.
    if (driver.isEmpty() || driver.contains(u'/'))
        return driver;
    const QString library = profileEntry(driver, "Driver", "ODBCINST.INI");
    return library.isEmpty() ? driver : library;
}

QString info(SQLHDBC dbc, SQLUSMALLINT what)
{
    SQLCHAR text[512] = {};
    SQLSMALLINT length = 0;
    // ODBC reports the full length even when it cuts the text to fit the buffer, so the length is
    // bounded to 0..511 before the text is built from it.
    if (!SQL_SUCCEEDED(SQLGetInfo(dbc, what, text, SQLSMALLINT(sizeof text), &length)))
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(text),
                             qBound<int>(0, length, int(sizeof text) - 1))
        .trimmed();
}

bool isKey(const ConnectionAdapter::Item& item, std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        if (item.key.compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

QString OdbcRoute::driverFile(const QString& connectString)
{
    QString driver, dsn;
    // Only the first DRIVER and the first DSN count. A DRIVER in the string wins over the data
    // source's Driver entry, which is read only when the string names none.
    for (const auto& item : ConnectionAdapter::parseItems(connectString)) {
        if (isKey(item, {"DRIVER"}) && driver.isEmpty())
            driver = item.value;
        else if (isKey(item, {"DSN"}) && dsn.isEmpty())
            dsn = item.value;
    }
    if (driver.isEmpty())
        driver = profileEntry(dsn, "Driver", "ODBC.INI");
    return libraryOf(driver);
}

OdbcRoute::Driver OdbcRoute::driverOf(const QString& libraryFile)
{
    // Only the file name is matched, in any case, so a path ending in libmaodbc.so gives MariaDB
    // whatever its folder.
    const QString file = QFileInfo(libraryFile).fileName();
    if (file.contains(QLatin1String("maodbc"), Qt::CaseInsensitive))
        return Driver::MariaDB;
    if (file.contains(QLatin1String("sqlite3odbc"), Qt::CaseInsensitive))
        return Driver::SQLite3;
    return Driver::Unknown;
}

QString OdbcRoute::withOptions(const QString& connectString, Driver driver, int connectSeconds,
                               int waitSeconds)
{
    // Strings for any other driver are returned exactly as given.
    if (driver != Driver::MariaDB)
        return connectString;
    const QList<ConnectionAdapter::Item> items = ConnectionAdapter::parseItems(connectString);
    // The string's options replace its data source's: the source's are kept by carrying them over.
    QString options, dsn;
    for (const auto& item : items) {
        if (isKey(item, {"OPTION", "OPTIONS"}) && options.isEmpty())
            options = item.value;
        else if (isKey(item, {"DSN"}) && dsn.isEmpty())
            dsn = item.value;
    }
    if (options.isEmpty())
        options = profileEntry(dsn, "OPTION", "ODBC.INI");
    if (options.isEmpty())
        options = profileEntry(dsn, "OPTIONS", "ODBC.INI");
    // An empty or non-numeric options text reads as 0, so the value is then FoundRowsOption alone.
    // Otherwise the source's bits are kept with FoundRowsOption added, e.g. "2" becomes 2 |
    // FoundRowsOption.
    const qint64 option = options.toLongLong() | FoundRowsOption;
    QStringList parts;
    for (const auto& item : items) {
        // The items dropped here are appended afresh below, so each appears once with the
        // program's values. Every other item is kept, with its value quoted again.
        if (!isKey(item, {"OPTION", "OPTIONS", "CONN_TIMEOUT", "READ_TIMEOUT", "WRITE_TIMEOUT", "CHARSET"}))
            parts << item.key + u'=' + ConnectionAdapter::quoteValue(item.value, true);
    }
    // The driver takes no login time-out from the driver manager: the connect's wait is its own item.
    // Texts are bound as UTF-8 bytes (see DbConnection::run): the link reads them as utf8mb4.
    parts << QStringLiteral("OPTION=%1").arg(option) << QStringLiteral("CONN_TIMEOUT=%1").arg(connectSeconds)
          << QStringLiteral("READ_TIMEOUT=%1").arg(waitSeconds)
          << QStringLiteral("WRITE_TIMEOUT=%1").arg(waitSeconds) << QStringLiteral("CHARSET=utf8mb4");
    return parts.join(u';');
}

OdbcRoute::Answer OdbcRoute::ask(const QSqlDatabase& db)
{
    Answer a;
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // QODBC hands out its connection handle (an SQLHANDLE, which Qt's type system knows as void*).
    if (handle.isValid() && handle.metaType().sizeOf() == int(sizeof(SQLHANDLE))) {
        const SQLHDBC dbc = *static_cast<const SQLHANDLE*>(handle.constData());
        if (dbc) {
            a.driverName = info(dbc, SQL_DRIVER_NAME);
            a.driverVersion = info(dbc, SQL_DRIVER_VER);
            a.dbmsName = info(dbc, SQL_DBMS_NAME);
            a.databaseName = info(dbc, SQL_DATABASE_NAME);
        }
    }
    // Sorted by the reported driver name rather than by a library path.
    a.driver = driverOf(a.driverName);
    return a;
}

QString OdbcRoute::testedDrivers()
{
    return QStringLiteral("MariaDB Connector/ODBC (to a MariaDB or MySQL server)");
}

QString OdbcRoute::sqliteText(const QString& connectString)
{
    QString file, dsn;
    // A string that cannot be parsed still gets its message: with no DSN read, profileEntry
    // returns empty and the text says "the file".
    try {
        for (const auto& item : ConnectionAdapter::parseItems(connectString)) {
            if (isKey(item, {"DATABASE"}) && file.isEmpty())
                file = item.value;
            else if (isKey(item, {"DSN"}) && dsn.isEmpty())
                dsn = item.value;
        }
    } catch (const AppError&) {
    }
    if (file.isEmpty())
        file = profileEntry(dsn, "Database", "ODBC.INI");
    return QStringLiteral("The data source%1 reaches an SQLite file through the SQLite3 ODBC driver, which "
                          "cannot read the program's database: its names are kept in an order only the "
                          "program's own connection knows. Open the file directly instead: choose the "
                          "Database File type in the database selection window and select%2.")
        .arg(dsn.isEmpty() ? QString() : QStringLiteral(" '%1'").arg(dsn),
             file.isEmpty() ? QStringLiteral(" the file") : QStringLiteral(" '%1'").arg(file));
}

QString OdbcRoute::untestedText(const Answer& a)
{
    const QString dbms = a.dbmsName.toLower();
    // Only the MariaDB driver reaching a server whose DBMS name contains mariadb or mysql, in any
    // case, counts as tested; that case alone returns an empty text.
    const bool tested = a.driver == Driver::MariaDB &&
                        (dbms.contains(QLatin1String("mariadb")) || dbms.contains(QLatin1String("mysql")));
    if (tested)
        return {};
    const QString name =
        a.driverName.isEmpty()
            ? QStringLiteral("(a driver that gives no name)")
            : a.driverName + (a.driverVersion.isEmpty() ? QString() : QStringLiteral(" ") + a.driverVersion);
    return QStringLiteral("The ODBC driver '%1'%2 has not been tested with the program, which could read or "
                          "write the data wrongly through it. The program works through %3; or choose "
                          "the MySQL Server database type to reach a MariaDB or MySQL server directly.")
        .arg(name, a.dbmsName.isEmpty() ? QString() : QStringLiteral(" (reaching %1)").arg(a.dbmsName),
             testedDrivers());
}
