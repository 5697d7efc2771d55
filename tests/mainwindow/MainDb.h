#pragma once

// A fresh main database per test as the shared connection gcnDatabase: an SQLite file in the program
// directory, or a database of its own on the MariaDB server of the test script (dropped afterwards).

#include "common/PasswordHash.h"
#include "data/DatabaseSetup.h"
#include "data/DbConnection.h"
#include "data/modDatabase.h"
#include "support/TestFixture.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

class MainDb
{
public:
    enum Engine { SQLite, MariaDB };

    ~MainDb() { drop(); }

    static void addEngineRows(const char* prefix = "")
    {
        QTest::addRow("%ssqlite", prefix) << int(SQLite);
        QTest::addRow("%smariadb", prefix) << int(MariaDB);
    }

    // Creates the schema with its code tables and opens it as gcnDatabase.
    void create(int engine, const TestFixture& fx)
    {
        drop();
        m_engine = Engine(engine);
        PasswordHash::setFastHashing(true);
        if (m_engine == SQLite) {
            m_file = fx.path("MarvolanDB.mdb");
            m_connect = DatabaseSetup::sqliteConnectString(m_file);
        } else {
            m_server = *TestFixture::mariadb();
            m_dbName = "mv_main_" + QUuid::createUuid().toString(QUuid::Id128).left(16);
            m_connect = DatabaseSetup::mysqlConnectString(m_server.host, m_server.port, m_dbName,
                                                          m_server.user, m_server.password);
        }
        DatabaseSetup::createMainDatabase(m_connect, "Marvolan");
        gstrDBConnect = m_connect;
        gcnDatabase = DbConnection::open(m_connect);
    }

    // A UserNames row; Null for an invalid QVariant.
    void addUser(qlonglong id, const QVariant& name, const QVariant& type, const QVariant& password,
                 const QVariant& first = "Pat", const QVariant& last = "Smith",
                 const QVariant& mgrId = QVariant(), const QVariant& dept = QVariant(),
                 const QVariant& ext = QVariant(), const QVariant& manager = QVariant())
    {
        gcnDatabase->execute("INSERT INTO UserNames (ID, UserName, UserType, Password, FirstName, LastName, "
                             "MgrID, DepartmentNo, Ext, Manager) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                             {id, name, type, password, first, last, mgrId, dept, ext, manager});
    }

    QString file() const { return m_file; }
    QString connectString() const { return m_connect; }
    Engine engine() const { return m_engine; }

    void drop()
    {
        if (gcnDatabase) {
            gcnDatabase->close();
            gcnDatabase.reset();
        }
        if (m_engine == MariaDB && !m_dbName.isEmpty()) {
            const QString n = "mainwindow-drop-" + QUuid::createUuid().toString(QUuid::Id128);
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
            QSqlDatabase::removeDatabase(n);
            m_dbName.clear();
        }
    }

private:
    Engine m_engine = SQLite;
    QString m_connect;
    QString m_file;
    QString m_dbName;
    TestFixture::MariaDB m_server;
};

#define MAINDB_REQUIRE_ENGINE(engine)                                                                        \
    do {                                                                                                     \
        if ((engine) == MainDb::MariaDB)                                                                     \
            MARVOLAN_REQUIRE_MARIADB();                                                                      \
    } while (0)
