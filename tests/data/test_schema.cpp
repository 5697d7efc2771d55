/*
 * Checks the schema that DatabaseSetup builds on SQLite and on MariaDB: tables and columns, keys,
 * column types and defaults, seed rows and demo rows. Each engine-driven test fetches an engine
 * number, requires that engine, and gets a fresh database from tdb.create with the fixture fx;
 * cleanup drops it and tears the fixture down again. Other tests call
 * DatabaseSetup::createMainDatabase on databases or servers it must refuse, and check that each
 * refusal leaves what exists unchanged and creates nothing. The last pair checks how
 * splitStatements cuts a script into statements.
 */
#include "common/AppError.h"
#include "common/PasswordHash.h"
#include "data/DatabaseSetup.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <unistd.h>

class TestSchema : public QObject
{
    Q_OBJECT

private slots:
    // Fast hashing is set once, before any test runs, so every password hash made below uses it,
    // the demo users' hashes included.
    void initTestCase() { PasswordHash::setFastHashing(true); }
    void init() { fx.setUp(); }
    // The database is dropped first, while the fixture that create was given still exists; only
    // then is the fixture torn down.
    void cleanup()
    {
        tdb.drop();
        fx.tearDown();
    }

    void everyTableAndColumn_data();
    void everyTableAndColumn();
    void keysRefuseDuplicates_data();
    void keysRefuseDuplicates();
    void columnsTakeTheirValues_data();
    void columnsTakeTheirValues();
    void seedRows_data();
    void seedRows();
    void demoData_data();
    void demoData();
    void existingDatabaseIsLeftAlone_data();
    void existingDatabaseIsLeftAlone();
    void refusesUnsafeDatabaseName_data();
    void refusesUnsafeDatabaseName();
    void refusesServerWithoutLowerCaseNames();
    void splitsScripts_data();
    void splitsScripts();

private:
    TestFixture fx;
    TestDatabase tdb;
};

namespace {
// One table and the columns it must at least have; everyTableAndColumn lets a table carry more
// columns than these.
struct TableColumns
{
    const char* table;
    QStringList columns;
};

// Built once on first use and shared by every engine row of everyTableAndColumn.
const QList<TableColumns>& mainTables()
{
    static const QList<TableColumns> t = {
        {"Tickets",
         {"TicketID",    "OpenDate",   "CloseDate",  "Status",           "StatusDate",   "Priority",
          "RequestType", "Project",    "FixRelease", "ReportedRelease",  "IsBeta",       "AssignedTo",
          "RequestedBy", "CreatedBy",  "ModifiedBy", "DateLastModified", "CloseCode",    "Description",
          "POID",        "IsCustomer", "Title",      "PhoneNumber",      "ComputerName", "DeptID"}},
        {"HistoryLog", {"LogNumber", "ID", "Date", "Notes", "Who"}},
        {"Status", {"StatusCode", "Description", "IsClosedCode", "IsInactive", "DateOfLastUpdate"}},
        {"ClosedCodes", {"Code", "Description"}},
        {"Priorities", {"Priority", "Description"}},
        {"RequestType", {"Type", "Description", "DateOfLastUpdate"}},
        {"PhoneTypes", {"Type", "Description"}},
        {"SpecialNumbers", {"Type", "Name", "Ext", "DateOfLastUpdate"}},
        {"Departments", {"DepartmentNo", "Department", "Dept", "IsInactive", "DateOfLastUpdate"}},
        {"Employees",
         {"EmployeeNo", "LastName", "FirstName", "DepartmentNo", "Title", "Ext", "UserID", "ComputerName",
          "Email", "Terminated", "DateOfLastUpdate", "EmployeeType"}},
        {"UserNames",
         {"ID", "UserName", "UserType", "FirstName", "LastName", "Name", "Password", "Ext", "Email",
          "JobTitleID", "IsActive", "DateOfLastUpdate", "DepartmentNo", "Manager", "MgrID"}},
        {"UserTypes", {"ID", "UserType", "Counter"}},
        {"JobTitles", {"ID", "JobTitle", "GroupID"}},
        {"Projects", {"ID", "Description", "Comments", "StartDate", "IsActive"}},
        {"Releases", {"Project", "Release", "ReleaseDate", "Comments"}},
        {"POs", {"ID", "ProjectNo", "PONumber", "Hours", "RemainingHours"}},
        {"Contacts",
         {"ID", "CustomerID", "CompanyName", "LastName", "FirstName", "Address1", "Address2", "City", "State",
          "ZIP", "Phone", "Email", "IsCustomer"}},
        {"Licenses", {"CustomerID", "ProductID"}},
        {"INIFile", {"ProgramName", "Version", "UpdateAppDir", "FYStartMonth"}},
    };
    return t;
}
} // namespace

void TestSchema::everyTableAndColumn_data()
{
    TestDatabase::addEngineColumn();
    TestDatabase::addEngineRows();
}

void TestSchema::everyTableAndColumn()
{
    QFETCH(int, engine);
    // Comes before tdb.create, so no database is made for an engine row that is not run.
    MARVOLAN_REQUIRE_ENGINE(engine);
    QSqlDatabase db = tdb.create(TestDatabase::Engine(engine), fx);
    QVERIFY(db.isOpen());
    for (const auto& tc : mainTables()) {
        // Names are found in any case, as the program spells some of them in two.
        for (const QString& spelling : {QString(tc.table), QString(tc.table).toUpper()}) {
            QSqlQuery q(db);
            // The condition is never true, so no rows come back, but q.record() still describes
            // every column of the table.
            QVERIFY2(q.exec("SELECT * FROM " + spelling + " WHERE 1 = 0"), qPrintable(q.lastError().text()));
            const QSqlRecord rec = q.record();
            // A table may have extra columns; only a missing column fails, and the per-column
            // message names it as table.column.
            QCOMPARE(rec.count() >= tc.columns.size(), true);
            for (const QString& c : tc.columns)
                QVERIFY2(rec.indexOf(c) >= 0, qPrintable(QString(tc.table) + "." + c));
        }
    }
}

void TestSchema::keysRefuseDuplicates_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("secondAccepted");
    // Each row gives two statements run in order on a fresh database: the first must succeed, and
    // ok says whether the second may too.
    const struct
    {
        const char* name;
        const char* first;
        const char* second;
        bool ok;
    } rows[] = {
        {"user name differs in case", "INSERT INTO UserNames (ID, UserName) VALUES (10, 'Ann')",
         "INSERT INTO UserNames (ID, UserName) VALUES (11, 'ANN')", false},
        {"user id", "INSERT INTO UserNames (ID, UserName) VALUES (10, 'ann')",
         "INSERT INTO UserNames (ID, UserName) VALUES (10, 'bob')", false},
        {"employee number", "INSERT INTO Employees (EmployeeNo, LastName) VALUES (500, 'A')",
         "INSERT INTO Employees (EmployeeNo, LastName) VALUES (500, 'B')", false},
        {"release within a product", "INSERT INTO Releases (Project, `Release`) VALUES (1, '2.00.0000a')",
         "INSERT INTO Releases (Project, `Release`) VALUES (1, '2.00.0000A')", false},
        {"same release, other product", "INSERT INTO Releases (Project, `Release`) VALUES (1, '2.00.0000')",
         "INSERT INTO Releases (Project, `Release`) VALUES (2, '2.00.0000')", true},
        {"special numbers need no key",
         "INSERT INTO SpecialNumbers (`Type`, Name, Ext) VALUES (1, 'Desk', '1')",
         "INSERT INTO SpecialNumbers (`Type`, Name, Ext) VALUES (1, 'Desk', '1')", true},
        {"ticket number", "INSERT INTO Tickets (TicketID) VALUES (900)",
         "INSERT INTO Tickets (TicketID) VALUES (900)", false},
    };
    // Every row is added once per engine, 0 labelled sqlite and 1 mariadb, so the 7 rows give 14
    // cases.
    for (const auto& r : rows)
        for (int e : {0, 1})
            QTest::addRow("%s %s", e == 0 ? "sqlite" : "mariadb", r.name) << e << r.first << r.second << r.ok;
}

void TestSchema::keysRefuseDuplicates()
{
    QFETCH(int, engine);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, secondAccepted);
    MARVOLAN_REQUIRE_ENGINE(engine);
    QSqlDatabase db = tdb.create(TestDatabase::Engine(engine), fx);
    QSqlQuery q(db);
    QVERIFY2(q.exec(first), qPrintable(q.lastError().text()));
    // The second statement's result must match the row: false where a key, or a case-blind unique
    // name, refuses the duplicate.
    QCOMPARE(q.exec(second), secondAccepted);
}

void TestSchema::columnsTakeTheirValues_data()
{
    TestDatabase::addEngineColumn();
    TestDatabase::addEngineRows();
}

void TestSchema::columnsTakeTheirValues()
{
    QFETCH(int, engine);
    MARVOLAN_REQUIRE_ENGINE(engine);
    QSqlDatabase db = tdb.create(TestDatabase::Engine(engine), fx);

    // Booleans default to 0 and hold -1; a stored hash fits the password column.
    const QString hash = PasswordHash::hashPassword("pw") + QString(40, 'x');
    // Forty 'x' are added to the hash, so the value is at least 128 characters whatever the hash's
    // own length, and it must come back unchanged.
    QVERIFY(hash.size() >= 128);
    QVERIFY(sqlExec(db, "INSERT INTO UserNames (ID, UserName, Password) VALUES (20, 'zed', ?)", {hash}));
    QCOMPARE(sqlScalar(db, "SELECT Password FROM UserNames WHERE ID = 20").toString(), hash);
    QCOMPARE(sqlScalar(db, "SELECT IsActive FROM UserNames WHERE ID = 20").toInt(), 0);
    QVERIFY(sqlExec(db, "UPDATE UserNames SET IsActive = -1 WHERE ID = 20"));
    QCOMPARE(sqlScalar(db, "SELECT IsActive FROM UserNames WHERE ID = 20").toInt(), -1);
    // Tickets.IsCustomer may be Null; the close reason starts as "none".
    QVERIFY(sqlExec(db, "INSERT INTO Tickets (TicketID) VALUES (1000)"));
    QVERIFY(sqlScalar(db, "SELECT IsCustomer FROM Tickets WHERE TicketID = 1000").isNull());
    QCOMPARE(sqlScalar(db, "SELECT IsBeta FROM Tickets WHERE TicketID = 1000").toInt(), 0);
    // A new ticket with only its number set gets -1 in CloseCode by default.
    QCOMPARE(sqlScalar(db, "SELECT CloseCode FROM Tickets WHERE TicketID = 1000").toInt(), -1);

    // Dates hold date and time, the zero date included, and sort as dates.
    QVERIFY(sqlExec(db, "UPDATE Tickets SET OpenDate = ?, CloseDate = ? WHERE TicketID = 1000",
                    {"2026-03-02 09:15:30", "1899-12-30 00:00:00"}));
    QVariant open = sqlScalar(db, "SELECT OpenDate FROM Tickets WHERE TicketID = 1000");
    QCOMPARE(open.toDateTime(), QDateTime(QDate(2026, 3, 2), QTime(9, 15, 30)));
    // The one ticket closes in 1899 and opens in 2026, so exactly one row has CloseDate <
    // OpenDate.
    QCOMPARE(sqlScalar(db, "SELECT COUNT(*) FROM Tickets WHERE CloseDate < OpenDate").toInt(), 1);

    // Long descriptions and fractional hours.
    const QString longText(4000, 'd');
    QVERIFY(sqlExec(db, "UPDATE Tickets SET Description = ? WHERE TicketID = 1000", {longText}));
    QCOMPARE(sqlScalar(db, "SELECT Description FROM Tickets WHERE TicketID = 1000").toString(), longText);
    QVERIFY(sqlExec(db, "INSERT INTO POs (ID, Hours, RemainingHours) VALUES (300, 12.5, 0.25)"));
    // 0.25 is exact in binary floating point, so an exact comparison is sound here.
    QCOMPARE(sqlScalar(db, "SELECT RemainingHours FROM POs WHERE ID = 300").toDouble(), 0.25);

    // Names compare without regard to case.
    QCOMPARE(sqlScalar(db, "SELECT ID FROM UserNames WHERE UserName = 'ZED'").toInt(), 20);
    // Matches the seeded closed status, whose description is stored in another case, so the count
    // is 1 only if the comparison ignores case.
    QCOMPARE(sqlScalar(db, "SELECT COUNT(*) FROM Status WHERE Description = 'CLOSED'").toInt(), 1);
}

void TestSchema::seedRows_data()
{
    TestDatabase::addEngineColumn();
    TestDatabase::addEngineRows();
}

void TestSchema::seedRows()
{
    QFETCH(int, engine);
    MARVOLAN_REQUIRE_ENGINE(engine);
    QSqlDatabase db = tdb.create(TestDatabase::Engine(engine), fx);

    // Status 3 is the closed status and the only one; demoData's checks on tickets rely on this.
    QVERIFY(sqlScalar(db, "SELECT IsClosedCode FROM Status WHERE StatusCode = 3").toInt() != 0);
    QCOMPARE(sqlScalar(db, "SELECT COUNT(*) FROM Status WHERE IsClosedCode <> 0").toInt(), 1);
    QVERIFY(!sqlScalar(db, "SELECT Description FROM ClosedCodes WHERE Code = 1").toString().isEmpty());
    QVERIFY(sqlScalar(db, "SELECT COUNT(*) FROM Priorities").toInt() > 0);
    QVERIFY(sqlScalar(db, "SELECT COUNT(*) FROM RequestType").toInt() > 0);
    QVERIFY(sqlScalar(db, "SELECT COUNT(*) FROM PhoneTypes").toInt() > 0);
    QCOMPARE(sqlScalar(db, "SELECT UserType FROM UserTypes WHERE ID = 0").toString(), QString("INACTIVE"));
    // Every seeded user type has Counter equal to its ID, with none left out.
    QCOMPARE(sqlScalar(db, "SELECT COUNT(*) FROM UserTypes WHERE Counter <> ID").toInt(), 0);
    for (int type : {1, 2, 3})
        QCOMPARE(sqlScalar(db, "SELECT COUNT(*) FROM UserTypes WHERE ID = ?", {type}).toInt(), 1);
    QVERIFY(sqlScalar(db, "SELECT COUNT(*) FROM JobTitles WHERE GroupID = 2").toInt() > 0);
    QVERIFY(sqlScalar(db, "SELECT COUNT(*) FROM JobTitles WHERE GroupID <> 2").toInt() > 0);

    // The upper-case table name must reach the same INIFile table, which holds a single row.
    QCOMPARE(sqlScalar(db, "SELECT COUNT(*) FROM INIFILE").toInt(), 1);
    QCOMPARE(sqlScalar(db, "SELECT ProgramName FROM INIFile").toString(), QString("Marvolan"));
    QCOMPARE(sqlScalar(db, "SELECT Version FROM INIFile").toString(), DatabaseSetup::programVersion());
    QCOMPARE(sqlScalar(db, "SELECT FYStartMonth FROM INIFile").toInt(), 1);
    // No business rows and no users: the set-up adds those.
    for (const char* t : {"Tickets", "HistoryLog", "UserNames", "Employees", "Projects"})
        QCOMPARE(sqlScalar(db, QString("SELECT COUNT(*) FROM ") + t).toInt(), 0);
}

void TestSchema::demoData_data()
{
    TestDatabase::addEngineColumn();
    TestDatabase::addEngineRows();
}

void TestSchema::demoData()
{
    QFETCH(int, engine);
    MARVOLAN_REQUIRE_ENGINE(engine);
    // The demo password given here is the one every demo user's stored hash must verify against
    // below.
    QSqlDatabase db = tdb.create(TestDatabase::Engine(engine), fx, "demo pw");

    for (int type : {1, 2})
        QVERIFY(sqlScalar(db, "SELECT COUNT(*) FROM UserNames WHERE UserType = ?", {type}).toInt() > 0);
    QSqlQuery q(db);
    QVERIFY(q.exec("SELECT UserName, Password FROM UserNames"));
    int users = 0;
    while (q.next()) {
        ++users;
        QVERIFY2(PasswordHash::verifyPassword("demo pw", q.value(1).toString()),
                 qPrintable(q.value(0).toString()));
    }
    // At least three demo users must exist, and every one of them has passed the password check in
    // the loop.
    QVERIFY(users >= 3);
    QCOMPARE(sqlScalar(db, "SELECT COUNT(*) FROM Employees WHERE Email IS NULL OR Email = ''").toInt(), 0);
    QVERIFY(sqlScalar(db, "SELECT COUNT(*) FROM Projects").toInt() > 0);
    QVERIFY(sqlScalar(db, "SELECT COUNT(*) FROM Releases").toInt() > 0);
    // Every incident has history, refers to rows that exist, and follows the closed-status rule.
    QCOMPARE(sqlScalar(db, "SELECT COUNT(*) FROM Tickets t WHERE NOT EXISTS "
                           "(SELECT 1 FROM HistoryLog h WHERE h.ID = t.TicketID)")
                 .toInt(),
             0);
    QCOMPARE(sqlScalar(db, "SELECT COUNT(*) FROM Tickets t WHERE NOT EXISTS "
                           "(SELECT 1 FROM Employees e WHERE e.EmployeeNo = t.RequestedBy) OR NOT EXISTS "
                           "(SELECT 1 FROM Status s WHERE s.StatusCode = t.Status) OR NOT EXISTS "
                           "(SELECT 1 FROM Projects p WHERE p.ID = t.Project)")
                 .toInt(),
             0);
    // A ticket not in status 3 must still have the values of an open ticket: CloseCode -1, an
    // empty FixRelease and the 1899-12-30 zero date.
    QCOMPARE(sqlScalar(db, "SELECT COUNT(*) FROM Tickets WHERE Status <> 3 AND "
                           "(CloseCode <> -1 OR FixRelease <> '' OR CloseDate <> '1899-12-30 00:00:00')")
                 .toInt(),
             0);
    // Both closed and open demo tickets must exist, so the rule above is tested on real rows.
    QVERIFY(sqlScalar(db, "SELECT COUNT(*) FROM Tickets WHERE Status = 3").toInt() > 0);
    QVERIFY(sqlScalar(db, "SELECT COUNT(*) FROM Tickets WHERE Status <> 3").toInt() > 0);
}

void TestSchema::existingDatabaseIsLeftAlone_data()
{
    TestDatabase::addEngineColumn();
    TestDatabase::addEngineRows();
}

void TestSchema::existingDatabaseIsLeftAlone()
{
    QFETCH(int, engine);
    MARVOLAN_REQUIRE_ENGINE(engine);
    QSqlDatabase db = tdb.create(TestDatabase::Engine(engine), fx);
    // A marker row that the refused set-up must not remove or change.
    QVERIFY(sqlExec(db, "INSERT INTO Projects (ID, Description) VALUES (77, 'Kept')"));
    try {
        // Calling set-up again on the same connect string must throw an AppError and leave the
        // existing database in place.
        DatabaseSetup::createMainDatabase(tdb.connectString(), "Marvolan");
        QFAIL("an existing database was accepted");
    } catch (const AppError& e) {
        QVERIFY2(e.text.contains("left as it is"), qPrintable(e.text));
    }
    QCOMPARE(sqlScalar(db, "SELECT Description FROM Projects WHERE ID = 77").toString(), QString("Kept"));
    // Still one INIFile row: nothing was seeded a second time.
    QCOMPARE(sqlScalar(db, "SELECT COUNT(*) FROM INIFile").toInt(), 1);
}

void TestSchema::refusesUnsafeDatabaseName_data()
{
    QTest::addColumn<QString>("name");
    // The process id keeps names unique to this run, so two runs on one server do not meet each
    // other's databases.
    const QString unique = QString::number(QCoreApplication::applicationPid());
    QTest::newRow("quote and statement") << "x`; DROP DATABASE mysql; --";
    // names the server would take when quoted: refused all the same
    QTest::newRow("minus") << "mv-name-" + unique;
    QTest::newRow("blank") << "mv name " + unique;
    QTest::newRow("non-ASCII letter") << QString::fromUtf8("mv_na\u00efve_") + unique;
    // "mv_" is 3 characters, then the pid's digits, then 62 minus that count of 'x'; with a
    // 5-digit pid that is 3 + 5 + 57 = 65, one more than the 64 allowed.
    QTest::newRow("65 characters") << "mv_" + unique + QString(62 - unique.size(), 'x');
}

void TestSchema::refusesUnsafeDatabaseName()
{
    QFETCH(QString, name);
    MARVOLAN_REQUIRE_MARIADB();
    const auto m = *TestFixture::mariadb();
    const QString cs = DatabaseSetup::mysqlConnectString(m.host, m.port, name, m.user, m.password);
    // Runs on every way out of the test, so a database the name did create is dropped even when a
    // check fails.
    const auto dropLeftOver = qScopeGuard([&] { TestDatabase::dropServerDatabase(name); });
    try {
        DatabaseSetup::createMainDatabase(cs);
        QFAIL("an unsafe database name was accepted");
    } catch (const AppError& e) {
        QVERIFY2(e.text.contains("may hold only letters, digits and \"_\" (at most 64 characters)"),
                 qPrintable(e.text));
    }
    // The refusal must come before anything is created on the server.
    QVERIFY(!TestDatabase::serverHasDatabase(name));
}

// A server of its own that keeps the default (case-sensitive) table names: the set-up refuses it before
// it creates anything.
void TestSchema::refusesServerWithoutLowerCaseNames()
{
    MARVOLAN_REQUIRE_MARIADB();
    const QString installDb = QStandardPaths::findExecutable("mariadb-install-db");
    const QString server = QStandardPaths::findExecutable("mariadbd", {"/usr/sbin", "/usr/bin"});
    // Without either program this test is skipped, not failed.
    if (installDb.isEmpty() || server.isEmpty())
        QSKIP("no MariaDB server programs");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // mariadbd refuses to run as root unless told its user, so --user=root is passed only when the
    // test runs as root.
    const QStringList asRoot = ::geteuid() == 0 ? QStringList{"--user=root"} : QStringList{};
    // A loaded machine can fail the install: it is tried again before the test says it could not run.
    QString installFailure;
    // Up to three install attempts; only when all three fail does the test stop with the last
    // stderr.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // Each attempt starts from an empty data folder, so files left by a failed attempt do not
        // carry into the next.
        QDir(dir.filePath("data")).removeRecursively();
        QProcess install;
        install.start(installDb, QStringList{"--no-defaults", "--datadir=" + dir.filePath("data"),
                                             "--auth-root-authentication-method=normal", "--skip-test-db",
                                             // a minimal machine may not resolve its own host name
                                             "--force", "--skip-name-resolve"} +
                                     asRoot);
        // Success needs a normal exit with code 0 within 120 s; the failure text is then cleared
        // so the check after the loop passes.
        if (install.waitForFinished(120000) && install.exitStatus() == QProcess::NormalExit &&
            install.exitCode() == 0) {
            installFailure.clear();
            break;
        }
        installFailure = QString::fromLocal8Bit(install.readAllStandardError().right(2000));
        // Waits 2 s, 4 s, then 6 s after the first, second and third failure.
        QTest::qWait(2000 * attempt);
    }
    QVERIFY2(
        installFailure.isEmpty(),
        qPrintable("NOT A FAULT OF THE PROGRAM: mariadb-install-db failed three times for the test's own "
                   "server: " +
                   installFailure));

    // Listening on port 0 gets a free port from the system; it is closed again at once so the
    // server can bind to that number.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const int port = probe.serverPort();
    probe.close();
    QProcess mariadbd;
    // --lower-case-table-names=0 keeps table names case-sensitive, the setting the set-up must
    // refuse; --skip-grant-tables lets root connect with no password.
    mariadbd.start(server,
                   QStringList{"--no-defaults", "--datadir=" + dir.filePath("data"),
                               "--socket=" + dir.filePath("s.sock"), "--pid-file=" + dir.filePath("pid"),
                               "--bind-address=127.0.0.1", "--port=" + QString::number(port),
                               "--skip-name-resolve", "--skip-grant-tables", "--innodb-buffer-pool-size=16M",
                               "--lower-case-table-names=0"} +
                       asRoot);
    QVERIFY(mariadbd.waitForStarted());
    // Stops the server on every way out of the test: terminate first, kill if it has not ended
    // within 20 s.
    const auto stop = qScopeGuard([&] {
        mariadbd.terminate();
        if (!mariadbd.waitForFinished(20000))
            mariadbd.kill();
        mariadbd.waitForFinished(5000);
    });

    const QString cs = DatabaseSetup::mysqlConnectString("127.0.0.1", port, "mv_case", "root", "");
    bool ready = false;
    // 600 tries 100 ms apart give the 60 s of the message below; the loop also ends early if the
    // server process stops.
    for (int i = 0; i < 600 && !ready && mariadbd.state() == QProcess::Running; ++i) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", "lctn-probe");
        db.setHostName("127.0.0.1");
        db.setPort(port);
        db.setUserName("root");
        ready = db.open();
        db.close();
        // The handle is emptied before removeDatabase, which Qt expects, as no QSqlDatabase may
        // still use the connection when it is removed.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("lctn-probe");
        if (!ready)
            QTest::qWait(100);
    }
    QVERIFY2(ready,
             qPrintable("NOT A FAULT OF THE PROGRAM: the test's own server did not start within 60 s: " +
                        QString::fromLocal8Bit(mariadbd.readAllStandardError().right(2000))));
    try {
        DatabaseSetup::createMainDatabase(cs);
        QFAIL("a server without lower_case_table_names=1 was accepted");
    } catch (const AppError& e) {
        QVERIFY2(e.text.contains("lower_case_table_names=1"), qPrintable(e.text));
    }
    {
        // A separate connection checks afterwards that the refused set-up made no mv_case schema.
        QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", "lctn-check");
        db.setHostName("127.0.0.1");
        db.setPort(port);
        db.setUserName("root");
        QVERIFY(db.open());
        QCOMPARE(
            sqlScalar(db, "SELECT COUNT(*) FROM information_schema.schemata WHERE schema_name = 'mv_case'")
                .toInt(),
            0);
        db.close();
    }
    QSqlDatabase::removeDatabase("lctn-check");
}

void TestSchema::splitsScripts_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("statements");
    // Comment lines, blank lines, a trailing comment and a statement that is only ";" all give
    // nothing; one statement remains.
    QTest::newRow("comments and blank lines") << "-- heading\n\nCREATE TABLE A (x INT); -- trailing\n;\n"
                                              << QStringList{"CREATE TABLE A (x INT)"};
    // Semicolons and dashes inside a quoted string do not split, and a doubled quote stays inside
    // the string.
    QTest::newRow("semicolon and dashes in text")
        << "INSERT INTO A VALUES ('a;b -- c');INSERT INTO A VALUES ('it''s; fine')"
        << QStringList{"INSERT INTO A VALUES ('a;b -- c')", "INSERT INTO A VALUES ('it''s; fine')"};
    // Semicolons inside backtick and double-quote names do not split either; the final ";" is
    // dropped from the statement.
    QTest::newRow("quoted names") << "SELECT `x;y`, \"p;q\" FROM T;"
                                  << QStringList{"SELECT `x;y`, \"p;q\" FROM T"};
}

void TestSchema::splitsScripts()
{
    QFETCH(QString, script);
    QFETCH(QStringList, statements);
    // The statements must match in number, in order and in text, without their ending semicolons.
    QCOMPARE(DatabaseSetup::splitStatements(script), statements);
}

MARVOLAN_TEST_MAIN(TestSchema)
#include "test_schema.moc"
