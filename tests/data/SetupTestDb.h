/*
 * Gives each test its own main database. prepare picks the engine and builds the connect string,
 * create also builds the schema (and demo data when a password is given), and open adds a
 * QSqlDatabase check connection under a fresh name. close removes that connection only, while drop
 * also drops a MariaDB database; the destructor calls drop. sqlScalar and sqlExec run one
 * statement with positional binds on such a connection.
 */
#pragma once

// A fresh main database per test, on SQLite (a file in the program directory) or on the MariaDB server of
// the test script (a database of its own, dropped afterwards).

#include "data/DatabaseSetup.h"
#include "support/TestFixture.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

class SetupTestDb
{
public:
    enum Engine { SQLite, MariaDB };

    ~SetupTestDb() { drop(); }

    // Only the connection string; nothing is created.
    QString prepare(Engine engine, const TestFixture& fx)
    {
        // A second prepare on the same object first removes the database of the first.
        drop();
        m_engine = engine;
        if (engine == SQLite) {
            m_connect = DatabaseSetup::sqliteConnectString(fx.path("MarvolanDB.mdb"));
        } else {
            // Dereferenced without a check; a MariaDB row must have passed SETUP_REQUIRE_ENGINE
            // first.
            const auto m = *TestFixture::mariadb();
            m_server = m;
            // "mv_" plus the first 20 of the UUID's 32 hex digits gives a 23-character name of its
            // own for each test.
            m_dbName = "mv_" + QUuid::createUuid().toString(QUuid::Id128).left(20);
            m_connect = DatabaseSetup::mysqlConnectString(m.host, m.port, m_dbName, m.user, m.password);
        }
        return m_connect;
    }

    // Creates the main database (and the demo data when a password is given) and opens it.
    QSqlDatabase create(Engine engine, const TestFixture& fx, const QString& demoPassword = {})
    {
        prepare(engine, fx);
        DatabaseSetup::createMainDatabase(m_connect, "Marvolan");
        if (!demoPassword.isEmpty())
            DatabaseSetup::loadDemoData(m_connect, demoPassword);
        return open();
    }

    QSqlDatabase open()
    {
        // Each open takes a fresh connection name, and close reaches only the one set by the
        // latest open.
        m_name = "schema-test-" + QUuid::createUuid().toString(QUuid::Id128);
        if (m_engine == SQLite) {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", m_name);
            // The file path between "Data Source=" and the next ";", e.g. "Data
            // Source=/x/a.mdb;Mode=1" gives /x/a.mdb.
            db.setDatabaseName(m_connect.section("Data Source=", 1).section(';', 0, 0));
            db.open();
            return db;
        }
        QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", m_name);
        db.setHostName(m_server.host);
        db.setPort(m_server.port);
        db.setUserName(m_server.user);
        db.setPassword(m_server.password);
        db.setDatabaseName(m_dbName);
        db.open();
        return db;
    }

    // Closes the check connection; the database stays.
    void close()
    {
        if (!m_name.isEmpty()) {
            // database(name, false) fetches without opening, as a temporary, so no handle remains
            // when removeDatabase runs.
            QSqlDatabase::database(m_name, false).close();
            QSqlDatabase::removeDatabase(m_name);
            m_name.clear();
        }
    }

    // Closes and, on MariaDB, drops the database.
    void drop()
    {
        close();
        if (m_engine == MariaDB && !m_dbName.isEmpty()) {
            // A separate connection with no database selected, since the check connection's
            // database is the one dropped.
            const QString n = "schema-drop-" + QUuid::createUuid().toString(QUuid::Id128);
            {
                QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", n);
                db.setHostName(m_server.host);
                db.setPort(m_server.port);
                db.setUserName(m_server.user);
                db.setPassword(m_server.password);
                if (db.open())
                    QSqlQuery(db).exec("DROP DATABASE IF EXISTS `" + m_dbName + "`");
                db.close();
            }
            // db left its scope above, so no copy of the connection is still in use when it is
            // removed.
            QSqlDatabase::removeDatabase(n);
            m_dbName.clear();
        }
    }

    QString connectString() const { return m_connect; }
    QString databaseName() const { return m_dbName; }
    Engine engine() const { return m_engine; }

    static void addEngineColumn() { QTest::addColumn<int>("engine"); }
    // name prefixes the row tags: "new-" gives "new-sqlite" and "new-mariadb".
    static void addEngineRows(const char* name = "")
    {
        QTest::addRow("%ssqlite", name) << int(SQLite);
        QTest::addRow("%smariadb", name) << int(MariaDB);
    }

private:
    Engine m_engine = SQLite;
    QString m_connect;
    QString m_dbName;
    QString m_name;
    TestFixture::MariaDB m_server;
};

// Skips a MariaDB data row when no server runs.
#define SETUP_REQUIRE_ENGINE(engine)                                                                         \
    do {                                                                                                     \
        if ((engine) == SetupTestDb::MariaDB)                                                                \
            MARVOLAN_REQUIRE_MARIADB();                                                                      \
    } while (0)

// First column of the first row, or an invalid QVariant.
inline QVariant sqlScalar(QSqlDatabase& db, const QString& sql, const QVariantList& binds = {})
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const auto& v : binds)
        q.addBindValue(v);
    // A failed exec logs the error and the SQL and gives an invalid QVariant, the same as a query
    // with no rows.
    if (!q.exec()) {
        qWarning() << q.lastError().text() << sql;
        return {};
    }
    return q.next() ? q.value(0) : QVariant();
}

inline bool sqlExec(QSqlDatabase& db, const QString& sql, const QVariantList& binds = {})
{
    QSqlQuery q(db);
    // False when prepare or exec fails; unlike sqlScalar, nothing is logged.
    if (!q.prepare(sql))
        return false;
    for (const auto& v : binds)
        q.addBindValue(v);
    return q.exec();
}
