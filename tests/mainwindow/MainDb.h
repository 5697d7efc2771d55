#pragma once

// The main database of a test as the shared connection gcnDatabase, with the schema and its code tables.

#include "common/PasswordHash.h"
#include "data/DbConnection.h"
#include "data/modDatabase.h"
#include "support/TestDatabase.h"

class MainDb : public TestDatabase
{
public:
    MainDb() : TestDatabase("mv_main_") {}
    ~MainDb() { drop(); }

    // Creates the schema with its code tables and opens it as gcnDatabase.
    void create(int engine, const TestFixture& fx)
    {
        drop();
        PasswordHash::setFastHashing(true);
        createMain(Engine(engine), fx);
        openShared();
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

    void drop()
    {
        closeShared();
        TestDatabase::drop();
    }
};
