#pragma once

// A fresh main database per test as the shared connection gcnDatabase (an SQLite file in the program
// directory, or a database of its own on the MariaDB server of the test script, dropped afterwards), the
// control database beside it, and a few rows of reference data.

#include "common/PasswordHash.h"
#include "data/DatabaseSetup.h"
#include "data/DbConnection.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "mainwindow/modUser.h"
#include "startup/Module1.h"
#include "support/TestFixture.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

class IncidentDb
{
public:
    enum Engine { SQLite, MariaDB };

    ~IncidentDb() { drop(); }

    static void addEngineRows(const char* prefix = "")
    {
        QTest::addColumn<int>("engine");
        QTest::addRow("%ssqlite", prefix) << int(SQLite);
        QTest::addRow("%smariadb", prefix) << int(MariaDB);
    }

    // Main and control database; gcnDatabase open; closed status 3; logged in as user 1 of type 2.
    void create(int engine, const TestFixture& fx)
    {
        drop();
        m_engine = Engine(engine);
        PasswordHash::setFastHashing(true);
        DatabaseSetup::ControlOptions options;
        if (m_engine == SQLite) {
            m_connect = DatabaseSetup::sqliteConnectString(fx.path("MarvolanDB.mdb"));
            options.providerIndex = 2;
        } else {
            m_server = *TestFixture::mariadb();
            m_dbName = "mv_inc_" + QUuid::createUuid().toString(QUuid::Id128).left(16);
            m_connect = DatabaseSetup::mysqlConnectString(m_server.host, m_server.port, m_dbName,
                                                          m_server.user, m_server.password);
            options.providerIndex = 5;
        }
        options.dbConnect = m_connect;
        DatabaseSetup::createMainDatabase(m_connect, "Marvolan");
        DatabaseSetup::createControlDatabase(fx.path("Marvolan.CFG"), options);
        OpenControlDatabase();
        gstrDBConnect = m_connect;
        gcnDatabase = DbConnection::open(m_connect);
        glngLockedColor = 0xE6D8C1;
        glngEditColor = 0xFFFFFF;
        glngHighlightColor = 0xC0FFFF;
        gstrOpenFilter = " WHERE  Status <> 3 ";
        gstrClosedFilter = " WHERE  Status = 3 ";
        glngUserID = 1;
        gintUserType = 2;
        gstrUserFullName = "Ann Admin";
        seed();
    }

    void seed()
    {
        addUser(1, "Ann", "Admin", 2);
        addUser(2, "Ted", "Tech", 1);
        addUser(3, "Old", "Timer", 0);
        addEmployee(100, "Rita", "Requester");
        addEmployee(101, "Sam", "Sender");
        addEmployee(102, "Gone", "Away", true);
        exec("INSERT INTO Projects (ID, Description, IsActive) VALUES (1, 'Billing', -1)");
        exec("INSERT INTO Projects (ID, Description, IsActive) VALUES (2, 'Payroll', -1)");
        exec("INSERT INTO Projects (ID, Description, IsActive) VALUES (3, 'Legacy', 0)");
        exec("INSERT INTO POs (ID, ProjectNo, PONumber) VALUES (100, 1, 'PO-B1')");
        exec("INSERT INTO POs (ID, ProjectNo, PONumber) VALUES (101, 2, 'PO-P1')");
        exec("INSERT INTO Departments (DepartmentNo, Department, Dept) VALUES (1, 'Support', 'SUP')");
    }

    void addUser(qlonglong id, const QString& first, const QString& last, int type)
    {
        exec("INSERT INTO UserNames (ID, UserName, UserType, FirstName, LastName, Name) VALUES (?, ?, ?, ?, "
             "?, ?)",
             {id, first.toLower(), type, first, last, first + " " + last});
    }

    void addEmployee(qlonglong no, const QString& first, const QString& last, bool terminated = false)
    {
        exec("INSERT INTO Employees (EmployeeNo, FirstName, LastName, [Terminated], Title, Email) "
             "VALUES (?, ?, ?, ?, 'Clerk', '')",
             {no, first, last, terminated ? -1 : 0});
    }

    // An incident row as another copy (or the import) would have written it.
    void addTicket(qlonglong id, int status, const QVariant& assignedTo = 1, int project = 1,
                   const QString& opened = "2026-02-23 10:00:00", const QString& release = "1.00.0000")
    {
        exec("INSERT INTO Tickets (TicketID, OpenDate, CloseDate, Status, StatusDate, Priority, RequestType, "
             "Project, FixRelease, ReportedRelease, IsBeta, AssignedTo, RequestedBy, CreatedBy, ModifiedBy, "
             "CloseCode, Description, POID, IsCustomer, Title, PhoneNumber, ComputerName, DeptID) "
             "VALUES (?, ?, ?, ?, ?, 3, 1, ?, '', ?, 0, ?, 100, 1, 1, -1, ?, ?, 0, 'Clerk', '555-0100', "
             "'PC-7', 1)",
             {id, opened, status == 3 ? QVariant("2026-02-27 00:00:00") : QVariant("1899-12-30 00:00:00"),
              status, opened, project, release, assignedTo, QString("Incident %1").arg(id),
              project == 1 ? 100 : 101});
    }

    int exec(const QString& sql, const QVariantList& binds = {}) { return gcnDatabase->execute(sql, binds); }
    QVariant scalar(const QString& sql, const QVariantList& binds = {})
    {
        return gcnDatabase->scalar(sql, binds);
    }

    // A second, independent connection (another running copy).
    DbConnectionPtr other() const { return DbConnection::open(m_connect); }
    QString connectString() const { return m_connect; }
    Engine engine() const { return m_engine; }

    void drop()
    {
        if (gcnDatabase) {
            gcnDatabase->close();
            gcnDatabase.reset();
        }
        if (gdbControl) {
            gdbControl->close();
            gdbControl.reset();
        }
        if (m_engine == MariaDB && !m_dbName.isEmpty()) {
            const QString n = "incidents-drop-" + QUuid::createUuid().toString(QUuid::Id128);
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
    QString m_dbName;
    TestFixture::MariaDB m_server;
};

#define INCIDENTDB_REQUIRE_ENGINE(engine)                                                                    \
    do {                                                                                                     \
        if ((engine) == IncidentDb::MariaDB)                                                                 \
            MARVOLAN_REQUIRE_MARIADB();                                                                      \
    } while (0)
