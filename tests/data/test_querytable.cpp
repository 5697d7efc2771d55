// Every SQL text the start-up, framework and incident code runs, in the form the program builds it,
// checked for the rows it returns on a small seeded database: SQLite and MariaDB.

#include "common/PasswordHash.h"
#include "data/DatabaseSetup.h"
#include "data/DbConnection.h"
#include "data/modDatabase.h"
#include "data/modSQL.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QSqlRecord>

namespace {

enum Db { Main, Control };

struct QueryCase
{
    const char* name;
    Db db;
    const char* sql;     // the text as the program builds it (Jet form)
    bool viaCleanSQL;    // the program passes it through CleanSQL
    const char* columns; // the columns compared, "|"-separated; empty: all, in order
    bool ordered;        // the query fixes the row order
    const char* rows;    // expected rows: values "|"-separated, rows ";"-separated
};

// Fixture: the demo data, with status 5 also marked closed and an incident in it (open filter
// " WHERE  Status <> 3 AND  Status <> 5 ", closed filter " WHERE  Status = 3 OR  Status = 5 ").
const QueryCase kQueries[] = {
    // Status filters of the main window.
    {"closed status codes", Main, "SELECT StatusCode FROM Status WHERE IsClosedCode = TRUE", false, "", false,
     "3;5"},

    // Incident views (type 2 user, then user 2 or 3 of type 1).
    {"view open", Main, "SELECT * FROM Tickets  WHERE  Status <> 3 AND  Status <> 5  ORDER BY TicketID",
     false, "TicketID", true, "2;3;4"},
    {"view closed", Main, "SELECT * FROM Tickets  WHERE  Status = 3 OR  Status = 5  ORDER BY TicketID", false,
     "TicketID", true, "1;5;6"},
    {"view all", Main, "SELECT * FROM Tickets  ORDER BY TicketID", false, "TicketID|Status|AssignedTo", true,
     "1|3|3;2|2|2;3|1|NULL;4|4|3;5|3|2;6|5|2"},
    {"view open of a product", Main,
     "SELECT * FROM Tickets  WHERE  Status <> 3 AND  Status <> 5 AND Project = 1 ORDER BY TicketID", false,
     "TicketID", true, "3;4"},
    {"view all of a product", Main, "SELECT * FROM Tickets WHERE Project = 2 ORDER BY TicketID", false,
     "TicketID", true, "2;5;6"},
    {"view open for a user", Main,
     "SELECT * FROM Tickets  WHERE  Status <> 3 AND  Status <> 5  AND AssignedTo= 2 ORDER BY TicketID", false,
     "TicketID", true, "2"},
    {"view closed for a user", Main,
     "SELECT * FROM Tickets  WHERE ( Status = 3 OR  Status = 5 ) AND AssignedTo= 2 ORDER BY TicketID", false,
     "TicketID", true, "5;6"},
    {"view all for a user", Main, "SELECT * FROM Tickets  WHERE AssignedTo= 3 ORDER BY TicketID", false,
     "TicketID", true, "1;4"},
    {"view open of a product for a user", Main,
     "SELECT * FROM Tickets  WHERE  Status <> 3 AND  Status <> 5 AND Project = 1 AND AssignedTo= 3 ORDER BY "
     "TicketID",
     false, "TicketID", true, "4"},
    {"view with no closed status for a user", Main,
     "SELECT * FROM Tickets   WHERE AssignedTo= 2 ORDER BY TicketID", false, "TicketID", true, "2;5;6"},

    // Project dialog.
    {"products with open incidents", Main,
     "SELECT DISTINCT Projects.ID, Projects.Description FROM Projects RIGHT JOIN Tickets ON Projects.ID = "
     "Tickets.Project  WHERE  Status <> 3 AND  Status <> 5 AND  Projects.Description IS NOT NULL ORDER BY "
     "Projects.Description",
     false, "ID|Description", true, "1|Order Entry;2|Warehouse Manager"},
    {"products with any incident", Main,
     "SELECT DISTINCT Projects.ID, Projects.Description FROM Projects RIGHT JOIN Tickets ON Projects.ID = "
     "Tickets.Project WHERE  Projects.Description IS NOT NULL ORDER BY Projects.Description",
     false, "ID|Description", true, "1|Order Entry;2|Warehouse Manager"},

    // New-incident check.
    {"new incidents of a user", Main,
     "SELECT DISTINCTROW  TicketID, Status, AssignedTo From Tickets  WHERE  Status <> 3 AND  Status <> 5  "
     "AND "
     "AssignedTo = 2",
     false, "", false, "2|2|2"},
    {"new incidents with no closed status", Main,
     "SELECT DISTINCTROW  TicketID, Status, AssignedTo From Tickets   WHERE AssignedTo = 2", false, "", false,
     "2|2|2;5|3|2;6|5|2"},

    // Incident window lists (FillCombo passes them through CleanSQL).
    {"assignees active", Main, "SELECT ID, Name FROM UserNames WHERE UserType > 0 ORDER BY Name", true, "",
     true, "1|Alice Baker;2|John Smith;3|Mei Chen;4|Pablo Garcia"},
    {"assignees all", Main, "SELECT ID, Name FROM UserNames ORDER BY Name", true, "", true,
     "1|Alice Baker;2|John Smith;3|Mei Chen;4|Pablo Garcia;5|Peter Novak"},
    {"requesters active", Main,
     "SELECT EmployeeNo, FirstName+' '+LastName AS FullName FROM Employees WHERE Terminated = FALSE ORDER BY "
     "FirstName,LastName ",
     true, "EmployeeNo|FullName", true,
     "100|Alice Baker;104|Grace Okafor;101|John Smith;102|Mei Chen;103|Pablo Garcia"},
    {"requesters all", Main,
     "SELECT EmployeeNo, FirstName+' '+LastName AS FullName FROM Employees ORDER BY FirstName,LastName ",
     true, "EmployeeNo|FullName", true,
     "100|Alice Baker;104|Grace Okafor;101|John Smith;102|Mei Chen;103|Pablo Garcia;105|Peter Novak"},
    {"products", Main, "SELECT ID, Description FROM Projects ORDER BY Description", true, "", true,
     "3|Legacy Payroll;1|Order Entry;2|Warehouse Manager"},
    {"active products", Main,
     "SELECT ID, Description FROM Projects WHERE IsActive = True ORDER BY Description", true, "", true,
     "1|Order Entry;2|Warehouse Manager"},
    {"close reasons", Main, "SELECT Code, Description FROM ClosedCodes ORDER BY Description", true, "", true,
     "4|Cannot Reproduce;3|Duplicate;1|Fixed;5|Withdrawn by Requester;2|Works as Designed"},
    {"active status codes", Main,
     "SELECT StatusCode, Description FROM Status WHERE IsInactive = FALSE ORDER BY Description", true, "",
     true, "3|Closed;2|In Progress;1|Open;5|Waiting for Requester"},
    {"priorities", Main, "SELECT Priority, Description FROM Priorities ORDER BY Priority", true, "", true,
     "1|Critical;2|High;3|Normal;4|Low"},
    {"request types", Main, "SELECT Type, Description FROM RequestType ORDER BY Description", true, "", true,
     "4|Documentation;2|Enhancement Request;1|Problem Report;3|Question"},
    {"active departments", Main,
     "SELECT DepartmentNo, Department FROM Departments WHERE IsInactive = FALSE ORDER BY Department", true,
     "", true, "3|Accounting;1|Customer Support;2|Software Development"},
    {"purchase orders of a product", Main, "SELECT * FROM POs WHERE ProjectNo= 1 ORDER BY PONumber", true,
     "ID|PONumber|Hours", true, "100|PO-2025-014|120;101|PO-2025-031|40"},

    // Incident fields and history.
    {"reported release preset", Main,
     "SELECT TOP 1 ReportedRelease FROM Tickets Where Project =  1 ORDER BY ReportedRelease DESC", false, "",
     true, "3.02.0105"},
    {"history of an incident", Main,
     "SELECT (Format$([Date],'mm/dd/yy')) AS LogDate, (Format$([Date],'hh:nn:ss')) AS LogTime, Notes FROM "
     "HistoryLog WHERE ID = 1 ORDER BY Date DESC;",
     false, "LogDate|LogTime|Notes", true,
     "10/20/25|14:12:00|STATUS Change: Closed;10/02/25|10:05:00|STATUS Change: In "
     "Progress;10/01/25|09:14:00|New "
     "Incident Opened"},

    // Incident mail.
    {"requester's address", Main, "SELECT EMail FROM Employees WHERE EmployeeNo= 103 AND EMail IS NOT NULL",
     false, "", true, "pablo.garcia@example.com"},
    {"requester without address", Main,
     "SELECT EMail FROM Employees WHERE EmployeeNo= 106 AND EMail IS NOT NULL", false, "", true, ""},
    {"user's address", Main, "SELECT EMail FROM UserNames WHERE ID= 2 AND EMail IS NOT NULL", false, "", true,
     "john.smith@example.com"},

    // Keys, fiscal year, database information and status test.
    {"next incident number", Main, "SELECT MAX(TicketID) + 1 AS MaxID FROM Tickets;", true, "MaxID", true,
     "7"},
    {"next history number", Main, "SELECT MAX(LogNumber) + 1 AS MaxID FROM HistoryLog;", true, "MaxID", true,
     "13"},
    {"next key of an empty table", Main, "SELECT MAX(Code) + 1 AS MaxID FROM ClosedCodes WHERE Code < 0;",
     true, "MaxID", true, "NULL"},
    {"next employee number", Main, "SELECT MAX(EmployeeNo) + 1 AS MaxID FROM Employees;", false, "MaxID",
     true, "106"},
    {"fiscal year start", Main, "SELECT FYStartMonth FROM INIFILE", true, "", true, "7"},
    {"database information", Main, "SELECT * FROM INIFile", false, "ProgramName|FYStartMonth", true,
     "Marvolan|7"},
    {"status test row", Main, "SELECT * FROM INIFile WHERE ProgramName = 'Marvolan'", true, "ProgramName",
     true, "Marvolan"},
    {"status test row of another program", Main, "SELECT * FROM INIFile WHERE ProgramName = 'O''Brien'", true,
     "ProgramName", true, ""},

    // Control database: providers and field rules.
    {"offered providers", Control,
     "SELECT ID, Description FROM DataProviders WHERE IsSupported ORDER BY Description", false, "", true,
     "2|Database File;5|MySQL / MariaDB Server"},
    {"field rules with help ids", Control, "SELECT COUNT(HelpContextID) as cnt FROM FormFieldsDisabled",
     false, "cnt", true, "2"},
    {"field rules with tool tips", Control, "SELECT COUNT(ToolTipText) as cnt FROM FormFieldsDisabled", false,
     "cnt", true, "1"},
    {"field rules of a window", Control,
     "SELECT HelpContextID, ToolTipText, TabNumber, FieldName, DisableOn,  FieldSize FROM FormFieldsDisabled "
     "WHERE "
     "FormName = 'frmRules'",
     false, "FieldName|TabNumber|DisableOn|FieldSize|HelpContextID", false,
     "<FORM>|0|3|NULL|4100;txtName|0|0|30|4101;txtCode|1|2|5|NULL;cmdGo|-1|8|NULL|NULL"},
    {"validated rules of a tab", Control,
     "SELECT * FROM FormFieldsDisabled WHERE FormName='frmRules' AND (TabNumber= 0 OR isnull(TabNumber)) "
     "ORDER BY "
     "FieldSequence;",
     false, "FieldName", true, "txtName;<FORM>"},
    {"validated rules of another tab", Control,
     "SELECT * FROM FormFieldsDisabled WHERE FormName='frmRules' AND (TabNumber= 1 OR isnull(TabNumber)) "
     "ORDER BY "
     "FieldSequence;",
     false, "FieldName", true, "txtCode"},
};

QString cellText(const QVariant& v)
{
    if (v.isNull())
        return "NULL";
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().toString("yyyy-MM-dd HH:mm:ss");
    if (v.metaType().id() == QMetaType::Double || v.metaType().id() == QMetaType::Float)
        return QString::number(v.toDouble());
    return v.toString();
}

} // namespace

class TestQueryTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void queries_data();
    void queries();

private:
    void seed(TestDatabase::Engine engine);

    TestFixture fx;
    TestDatabase sqliteDb;
    TestDatabase mariaDb;
    QString controlFile;
};

void TestQueryTable::initTestCase()
{
    PasswordHash::setFastHashing(true);
    fx.setUp();
    seed(TestDatabase::SQLite);
    if (TestFixture::mariadb())
        seed(TestDatabase::MariaDB);
    QVERIFY(!QTest::currentTestFailed());

    controlFile = fx.path("Marvolan.CFG");
    DatabaseSetup::createControlDatabase(controlFile);
    const auto c = DbConnection::open(DatabaseSetup::sqliteConnectString(controlFile));
    c->execute("DELETE FROM FormFieldsDisabled");
    const QString ins =
        "INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, "
        "Description, FieldSequence, HelpContextID, ToolTipText) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
    c->execute(ins, {"frmRules", "<FORM>", 0, 3, QVariant(), "", 9, 4100, QVariant()});
    c->execute(ins, {"frmRules", "txtName", 0, 0, 30, "Name", 1, 4101, "The name"});
    c->execute(ins, {"frmRules", "txtCode", 1, 2, 5, "Code", 2, QVariant(), QVariant()});
    c->execute(ins, {"frmRules", "cmdGo", -1, 8, QVariant(), "", 3, QVariant(), QVariant()});
    c->execute(ins, {"frmOther", "txtName", 0, 0, 10, "Name", 1, QVariant(), QVariant()});
    c->close();
}

void TestQueryTable::cleanupTestCase()
{
    sqliteDb.drop();
    mariaDb.drop();
    fx.tearDown();
}

void TestQueryTable::seed(TestDatabase::Engine engine)
{
    TestDatabase& tdb = engine == TestDatabase::SQLite ? sqliteDb : mariaDb;
    {
        QSqlDatabase db = tdb.create(engine, fx, "pw");
        QVERIFY(db.isOpen());
        QVERIFY(sqlExec(db, "UPDATE Status SET IsClosedCode = -1 WHERE StatusCode = 5"));
        QVERIFY(sqlExec(db, "UPDATE Status SET IsInactive = -1 WHERE StatusCode = 4"));
        QVERIFY(sqlExec(db, "UPDATE INIFile SET FYStartMonth = 7"));
        QVERIFY(sqlExec(
            db, "INSERT INTO Tickets (TicketID, OpenDate, CloseDate, Status, StatusDate, Priority, "
                "RequestType, Project, FixRelease, ReportedRelease, IsBeta, AssignedTo, RequestedBy, "
                "CreatedBy, ModifiedBy, DateLastModified, CloseCode, Description, POID) VALUES (6, "
                "'2025-12-10 00:00:00', '2025-12-11 00:00:00', 5, '2025-12-11 09:00:00', 3, 1, 2, '', "
                "'1.00.0000', 0, 2, 101, 2, 2, '2025-12-11 00:00:00', 4, "
                "'Label printer skips every other label.', 102)"));
        QVERIFY(sqlExec(db, "INSERT INTO HistoryLog (LogNumber, ID, `Date`, Notes, Who) VALUES (12, 6, "
                            "'2025-12-10 08:00:00', 'New Incident Opened', 101)"));
    }
    tdb.close(); // the database stays for the queries
}

void TestQueryTable::queries_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<int>("index");
    for (int e : {int(TestDatabase::SQLite), int(TestDatabase::MariaDB)})
        for (int i = 0; i < int(std::size(kQueries)); ++i)
            if (kQueries[i].db == Main || e == TestDatabase::SQLite)
                QTest::addRow("%s: %s", e == TestDatabase::SQLite ? "sqlite" : "mariadb", kQueries[i].name)
                    << e << i;
}

void TestQueryTable::queries()
{
    QFETCH(int, engine);
    QFETCH(int, index);
    MARVOLAN_REQUIRE_ENGINE(engine);
    const QueryCase& qc = kQueries[index];

    const QString cs = qc.db == Control
                           ? DatabaseSetup::sqliteConnectString(controlFile)
                           : (engine == TestDatabase::SQLite ? sqliteDb : mariaDb).connectString();
    gstrDBConnect = cs;
    SetSQLGlobals();
    const auto conn = DbConnection::open(cs);

    // The program's way, then through CleanSQL as well: both give the same rows.
    QStringList forms = {qc.viaCleanSQL ? CleanSQL(qc.sql) : QString(qc.sql)};
    if (!qc.viaCleanSQL)
        forms << CleanSQL(qc.sql);
    for (const QString& sql : forms) {
        QStringList rows;
        try {
            QSqlQuery q = conn->query(sql);
            const QStringList cols = QString(qc.columns).split('|', Qt::SkipEmptyParts);
            while (q.next()) {
                QStringList cells;
                const QSqlRecord rec = q.record();
                if (cols.isEmpty()) {
                    for (int i = 0; i < rec.count(); ++i)
                        cells << cellText(q.value(i));
                } else {
                    for (const QString& c : cols) {
                        int at = -1;
                        for (int i = 0; i < rec.count() && at < 0; ++i)
                            if (rec.fieldName(i).compare(c, Qt::CaseInsensitive) == 0)
                                at = i;
                        QVERIFY2(at >= 0, qPrintable("no column " + c + " in: " + sql));
                        cells << cellText(q.value(at));
                    }
                }
                rows << cells.join('|');
            }
        } catch (const AppError& e) {
            QFAIL(qPrintable(QString("%1 %2\n%3\n%4").arg(e.number).arg(e.text, sql, conn->translate(sql))));
        }
        QStringList expected = QString(qc.rows).split(';', Qt::SkipEmptyParts);
        if (!qc.ordered) {
            rows.sort();
            expected.sort();
        }
        QVERIFY2(rows == expected,
                 qPrintable("got " + rows.join(';') + "\n" + sql + "\n" + conn->translate(sql)));
    }
    conn->close();
}

MARVOLAN_TEST_MAIN(TestQueryTable)
#include "test_querytable.moc"
