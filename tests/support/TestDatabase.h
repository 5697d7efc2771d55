#pragma once

// A fresh main database per test, on SQLite (MarvolanDB.mdb in the program directory) or on the MariaDB
// server of the test script (a database of its own, dropped afterwards), plus the control database beside
// it and a few small SQL helpers.

#include "support/TestFixture.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

class TestDatabase
{
public:
    // MariaDBOdbc: the same server database, reached through unixODBC and MariaDB Connector/ODBC.
    enum Engine { SQLite, MariaDB, MariaDBOdbc };

    // namePrefix starts the name of each database made on the MariaDB server.
    explicit TestDatabase(const QString& namePrefix = "mv_");
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // Drops the previous database and names a new one; nothing is created. Returns the connection string.
    QString prepare(Engine engine, const TestFixture& fx);
    // prepare(), then the main database (and the demo data when a password is given). Returns the
    // connection string.
    QString createMain(Engine engine, const TestFixture& fx, const QString& demoPassword = {});
    // prepare(), then an empty database: a file that opens as a database (no tables) or a database of its
    // own on the server. Returns the connection string.
    QString createEmpty(Engine engine, const TestFixture& fx);
    // createMain(), then open().
    QSqlDatabase create(Engine engine, const TestFixture& fx, const QString& demoPassword = {});

    // A check connection of its own to the database.
    QSqlDatabase open();
    // Closes the check connection; the database stays.
    void close();
    // Closes and, on MariaDB, drops the database.
    void drop();

    // The database as the shared connection gcnDatabase (and gstrDBConnect).
    void openShared();
    // Closes and forgets gcnDatabase, whoever opened it.
    static void closeShared();

    QString connectString() const { return m_connect; }
    QString databaseName() const { return m_dbName; }
    QString file() const { return m_file; }
    Engine engine() const { return m_engine; }

    // Whether the test server holds a database of that name, and dropping one (what a refused creation
    // must not have left behind).
    static bool serverHasDatabase(const QString& name);
    static void dropServerDatabase(const QString& name);

    // A new SQLite file without tables that the program opens as a database.
    static bool createSqliteFile(const QString& path);

    // The SQLite3 ODBC driver as unixODBC lists it (odbcinst -q -d), else found in the library folders of
    // any architecture; empty when none is installed. Read once, before a test points unixODBC elsewhere.
    static QString sqliteOdbcDriver();
    // MariaDB Connector/ODBC's library file, found the same way; empty when it is not installed.
    static QString mariadbOdbcDriver();
    // A connection string to a database of the test server through MariaDB Connector/ODBC, naming the
    // driver's library (no data source of the machine is needed).
    static QString mariadbOdbcConnectString(const QString& host, int port, const QString& database,
                                            const QString& user, const QString& password);

    // Marvolan.CFG in the program directory with the given stored main connection, opened as the program
    // opens it; returns what OpenControlDatabase() returned.
    static int openControl(const TestFixture& fx, int provider = -1, const QString& connect = {});

    // The int column "engine", and one data row per engine ("<prefix>sqlite", "<prefix>mariadb", and with
    // odbc "<prefix>mariadb odbc").
    static void addEngineColumn();
    static void addEngineRows(const char* prefix = "", bool odbc = false);
    static void addEngineData(const char* prefix = "", bool odbc = false)
    {
        addEngineColumn();
        addEngineRows(prefix, odbc);
    }

private:
    QString m_prefix;
    Engine m_engine = SQLite;
    QString m_connect;
    QString m_setupConnect; // the database is made through the server's own route
    QString m_file;
    QString m_dbName;
    QString m_checkName;
    TestFixture::MariaDB m_server;
};

// Skips a MariaDB data row when no server runs. Use it in the test function itself: in a helper it
// returns from the helper only, and the test goes on without a database.
#define MARVOLAN_REQUIRE_ENGINE(engine)                                                                      \
    do {                                                                                                     \
        if ((engine) != TestDatabase::SQLite)                                                                \
            MARVOLAN_REQUIRE_MARIADB();                                                                      \
    } while (0)

// First column of the first row, or an invalid QVariant.
QVariant sqlScalar(QSqlDatabase& db, const QString& sql, const QVariantList& binds = {});
bool sqlExec(QSqlDatabase& db, const QString& sql, const QVariantList& binds = {});
