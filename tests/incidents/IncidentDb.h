#pragma once

// The main database of an incidents test as the shared connection gcnDatabase, the control database beside
// it, the globals the incident window reads, and a few rows of reference data.

#include "common/AppGlobals.h"
#include "common/PasswordHash.h"
#include "common/modUser.h"
#include "data/DbConnection.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "support/TestDatabase.h"

class IncidentDb : public TestDatabase
{
public:
    IncidentDb() : TestDatabase("mv_inc_") {}
    ~IncidentDb() { drop(); }

    // Main and control database; gcnDatabase open; closed status 3; logged in as user 1 of type 2. With a
    // password the demo data is loaded instead of the reference rows (and no user name is set).
    void create(int engine, const TestFixture& fx, const QString& demoPassword = {})
    {
        drop();
        PasswordHash::setFastHashing(true);
        createMain(Engine(engine), fx, demoPassword);
        openControl(fx, engine == SQLite ? 2 : 5, connectString());
        openShared();
        glngLockedColor = 0xE6D8C1;
        glngEditColor = 0xFFFFFF;
        glngHighlightColor = 0xC0FFFF;
        gstrOpenFilter = " WHERE  Status <> 3 ";
        gstrClosedFilter = " WHERE  Status = 3 ";
        glngUserID = 1;
        gintUserType = 2;
        if (demoPassword.isEmpty()) {
            gstrUserFullName = "Ann Admin";
            seed();
        }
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
    DbConnectionPtr other() const { return DbConnection::open(connectString()); }

    void drop()
    {
        closeShared();
        if (gdbControl) {
            gdbControl->close();
            gdbControl.reset();
        }
        TestDatabase::drop();
    }
};
