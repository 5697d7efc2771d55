// Every SQL text the start-up, framework and incident code runs, in the form the program builds it,
// checked for the rows it returns on a small seeded database: SQLite and MariaDB.

#include "common/PasswordHash.h"
#include "common/modUser.h"
#include "data/DatabaseSetup.h"
#include "data/DbConnection.h"
#include "data/FileLayout.h"
#include "data/modDatabase.h"
#include "data/modSQL.h"
#include "reports/ReportDefinitions.h"
#include "reports/RequestorFilter.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QSqlRecord>

namespace {

// Selects the database a query case runs on: Main is the seeded database of the engine under test,
// and Control is the SQLite control file that initTestCase builds. queries_data adds Control cases
// only for SQLite, and queries() opens the control file for them whatever the engine.
enum Db { Main, Control };

// One SQL text from the program with its expected result. queries() runs the text either once
// through CleanSQL or twice (as given, then cleaned), and reads each result with readRows.
struct QueryCase
{
    // Makes up the test row name as "<engine>: <name>", so names must stay unique to tell failures
    // apart.
    const char* name;
    Db db;
    const char* sql;     // the text as the program builds it (Jet form)
    // When true, only the CleanSQL form is run. When false, the raw text runs first and then its
    // CleanSQL form, and both must give the same rows.
    bool viaCleanSQL;    // the program passes it through CleanSQL
    // Names are matched without regard to letter case in readRows. A name with no field in the
    // result fails the case with an error instead of giving an empty cell.
    const char* columns; // the columns compared, "|"-separated; empty: all, in order
    // When false, queries() sorts the rows it got and the expected rows as strings before
    // comparing. Only the set of rows is checked, not their sequence.
    bool ordered;        // the query fixes the row order
    // An empty string means no rows, because it is split with SkipEmptyParts. A null cell is
    // written NULL, and datetimes and doubles follow cellText's formatting.
    const char* rows;    // expected rows: values "|"-separated, rows ";"-separated
};

// Fixture: the demo data, with status 5 also marked closed and an incident in it (open filter
// " WHERE  Status <> 3 AND  Status <> 5 ", closed filter " WHERE  Status = 3 OR  Status = 5 "); closed
// incidents around January 2026 (7 closed on 01/31 at 23:59, 8 opened on 12/31 at 23:59 and closed on
// 02/01 at 00:00, 9 opened on 01/01 at 00:00, 10 without product or history), requested by an employee
// number without a row (7), nobody (8) and Alice (9); an employee without a department; a release of a
// product that does not exist.
const QueryCase kQueries[] = {
    // Status filters of the main window.
    {"closed status codes", Main, "SELECT StatusCode FROM Status WHERE IsClosedCode = TRUE", false, "", false,
     "3;5"},

    // Incident views (type 2 user, then user 2 or 3 of type 1).
    {"view open", Main, "SELECT * FROM Tickets  WHERE  Status <> 3 AND  Status <> 5  ORDER BY TicketID",
     false, "TicketID", true, "2;3;4"},
    {"view closed", Main, "SELECT * FROM Tickets  WHERE  Status = 3 OR  Status = 5  ORDER BY TicketID", false,
     "TicketID", true, "1;5;6;7;8;9;10"},
    {"view all", Main, "SELECT * FROM Tickets  ORDER BY TicketID", false, "TicketID|Status|AssignedTo", true,
     "1|3|3;2|2|2;3|1|NULL;4|4|3;5|3|2;6|5|2;7|3|4;8|3|4;9|3|NULL;10|3|4"},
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
     false, "ID|Description", true, "3|Legacy Payroll;1|Order Entry;2|Warehouse Manager"},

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
     "100|Alice Baker;104|Grace Okafor;101|John Smith;102|Mei Chen;103|Pablo Garcia;106|Zoe Quinn"},
    {"requesters all", Main,
     "SELECT EmployeeNo, FirstName+' '+LastName AS FullName FROM Employees ORDER BY FirstName,LastName ",
     true, "EmployeeNo|FullName", true,
     "100|Alice Baker;104|Grace Okafor;101|John Smith;102|Mei Chen;103|Pablo Garcia;105|Peter Novak;106|Zoe "
     "Quinn"},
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
     "11"},
    {"next history number", Main, "SELECT MAX(LogNumber) + 1 AS MaxID FROM HistoryLog;", true, "MaxID", true,
     "17"},
    {"next key of an empty table", Main, "SELECT MAX(Code) + 1 AS MaxID FROM ClosedCodes WHERE Code < 0;",
     true, "MaxID", true, "NULL"},
    {"next employee number", Main, "SELECT MAX(EmployeeNo) + 1 AS MaxID FROM Employees;", false, "MaxID",
     true, "107"},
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

// The report queries, built by their definitions from the program's state at the call. A period is
// "MM/DD/YYYY-MM/DD/YYYY"; none means all dates. The rows of the columns named, in the query's order.
struct ReportCase
{
    // Makes up the row name "<engine>: <name>" in reportQueries_data.
    const char* name;
    // Passed to ReportDefinitionFor to pick the report. The same number can appear in several
    // cases with different contexts.
    int number;
    // Split at '-' and parsed as MM/dd/yyyy by reportContext. An empty period gives 1900-01-01 to
    // the fixed today, 2026-06-01.
    const char* period;
    int userType; // 1: only the incidents assigned to userId
    long userId;
    // Copied into ReportContext.projectId. Most cases use 0, while "13 one product" uses 2 and
    // returns only incident 2's rows.
    long projectId;
    const char* ticketNo;   // report 1: the incident window's number box
    bool noClosedCode;      // no status code flagged closed: the open filter is " "
    int requesterChoice;    // report 21: -1 none made, 0 ALL, 1 OPEN, 2 CLOSED
    // Each part is read with toLongLong. "999" names a requester that has no Employees row, so
    // such rows carry a NULL name.
    const char* requesters; // report 21: the requesters selected, ","-separated
    const char* columns;
    // Compared as one ';'-joined string in the query's own order, never sorted, unlike QueryCase.
    // An empty string expects no rows at all.
    const char* rows;
};

// Every case runs on both engines. As an example, "17 closed at 23:59 in, at midnight out" with
// period 01/01/2026-01/31/2026 keeps incident 7, closed 2026-01-31 23:59. It drops incident 8,
// closed 2026-02-01 00:00, because that lies past the last day.
const ReportCase kReports[] = {
    {"1 one incident, newest history first", 1, "", 2, 1, 0, "1", false, -1, "", "TicketID|Notes",
     "1|STATUS Change: Closed;1|STATUS Change: In Progress;1|New Incident Opened"},
    {"1 assigned to someone else", 1, "", 1, 2, 0, "1", false, -1, "", "TicketID", ""},
    {"1 own incident", 1, "", 1, 2, 0, " 2 ", false, -1, "", "TicketID", "2;2"},
    {"1 box without a number", 1, "", 2, 1, 0, "NEW", false, -1, "", "TicketID", ""},
    {"1 box with more than a number", 1, "", 2, 1, 0, "1 OR 1=1", false, -1, "", "TicketID", ""},
    {"2 open by assignee", 2, "", 2, 1, 0, "", false, -1, "", "TicketID|AssignedToName|PriorityDesc",
     "3|NULL| 4 - Low;2|John Smith| 3 - Normal;2|John Smith| 3 - Normal;4|Mei Chen| 1 - Critical;4|Mei "
     "Chen| 1 - Critical;4|Mei Chen| 1 - Critical"},
    {"2 ignores the period", 2, "01/01/2026-01/31/2026", 2, 1, 0, "", false, -1, "", "TicketID",
     "3;2;2;4;4;4"},
    {"2 no closed code, one user", 2, "", 1, 4, 0, "", true, -1, "", "TicketID|LogDate|Notes",
     "10|NULL|NULL;7|2026-01-31 23:59:00|STATUS Change: Closed;8|2026-02-01 00:00:00|STATUS Change: "
     "Closed;8|2025-12-31 23:59:00|New Incident Opened"},
    {"5 phone list by first name", 5, "", 2, 1, 0, "", false, -1, "", "GroupName|FullName|Dept|Ext",
     "A|Alice Baker|Support|2101;G|Grace Okafor|Acct|2302;J|John Smith|Support|2102;M|Mei "
     "Chen|Dev|2201;P|Pablo Garcia|Acct|2301;Z|Zoe Quinn|NULL|2105"},
    {"6 phone list by last name", 6, "", 2, 1, 0, "", false, -1, "", "GroupName|FullName|Dept|Ext",
     "B|Baker, Alice|Support|2101;C|Chen, Mei|Dev|2201;G|Garcia, Pablo|Acct|2301;O|Okafor, "
     "Grace|Acct|2302;Q|Quinn, Zoe|NULL|2105;S|Smith, John|Support|2102"},
    {"7 phone list by department", 7, "", 2, 1, 0, "", false, -1, "", "GroupName|FullName|Dept|Ext",
     "Accounting|Garcia, Pablo||2301;Accounting|Okafor, Grace||2302;Customer Support|Baker, "
     "Alice||2101;Customer Support|Smith, John||2102;Software Development|Chen, Mei||2201"},
    {"8 status codes", 8, "", 2, 1, 0, "", false, -1, "", "StatusCode|Description",
     "3|Closed;2|In Progress;4|On Hold;1|Open;5|Waiting for Requester"},
    {"9 departments", 9, "", 2, 1, 0, "", false, -1, "", "DepartmentNo|Department",
     "3|Accounting;1|Customer Support;4|Shipping and Receiving;2|Software Development"},
    {"10 active employees", 10, "", 2, 1, 0, "", false, -1, "", "FullName|EmployeeNo|Title|Department",
     "Baker, Alice|100|Support Manager|Customer Support;Chen, Mei|102|Software Developer|Software "
     "Development;Garcia, Pablo|103|Accountant|Accounting;Okafor, Grace|104|Accounts Clerk|Accounting;Quinn, "
     "Zoe|106|Temp|NULL;Smith, John|101|Support Analyst|Customer Support"},
    {"11 users", 11, "", 2, 1, 0, "", false, -1, "", "UserName|Name|UserType|Department|ManagerName",
     "admin|Alice Baker|Administrator|Customer Support|NULL;jsmith|John Smith|Assigned Incidents "
     "Only|Customer Support|Alice Baker;mchen|Mei Chen|Contractor/Developer|Software Development|Alice "
     "Baker;pgarcia|Pablo Garcia|User|Accounting|Alice Baker;pnovak|Peter Novak|INACTIVE|Shipping and "
     "Receiving|Alice Baker"},
    {"12 request types", 12, "", 2, 1, 0, "", false, -1, "", "Type|Description",
     "4|Documentation;2|Enhancement Request;1|Problem Report;3|Question"},
    {"13 open by product", 13, "", 2, 1, 0, "", false, -1, "", "TicketID|ProjectDesc",
     "3|Order Entry;4|Order Entry;4|Order Entry;4|Order Entry;2|Warehouse Manager;2|Warehouse Manager"},
    {"13 opened on the first day", 13, "12/01/2025-12/31/2025", 2, 1, 0, "", false, -1, "", "TicketID",
     "4;4;4"},
    {"13 one product", 13, "", 2, 1, 2, "", false, -1, "", "TicketID", "2;2"},
    {"16 no closed code, one product", 16, "", 2, 1, 3, "", true, -1, "", "TicketID", "7;8;8"},
    {"17 closed at 23:59 in, at midnight out", 17, "01/01/2026-01/31/2026", 2, 1, 0, "", false, -1, "",
     "TicketID|ProjectDesc", "7|Legacy Payroll;9|Order Entry"},
    {"19 one user", 19, "01/01/2026-01/31/2026", 1, 4, 0, "", false, -1, "", "TicketID", "7"},
    {"14 release contents", 14, "", 2, 1, 0, "", false, -1, "", "ProductName|Release|FixRelease|TicketID",
     "Legacy Payroll|7.04.0012|7.04.0012|7;Order Entry|3.02.0105|3.02.0105|1"},
    {"14 one product", 14, "", 2, 1, 1, "", false, -1, "", "ProductName|TicketID", "Order Entry|1"},
    {"15 history in the period", 15, "01/01/2026-01/31/2026", 2, 1, 0, "", false, -1, "",
     "AssignedToName|ProjectDesc|TicketID", "NULL|Order Entry|9;Pablo Garcia|Legacy Payroll|7"},
    {"15 all dates, one user", 15, "", 1, 4, 0, "", false, -1, "", "AssignedToName|ProjectDesc|TicketID",
     "Pablo Garcia|Legacy Payroll|7;Pablo Garcia|Legacy Payroll|8"},
    {"15 period, user and product", 15, "01/01/2026-01/31/2026", 1, 4, 3, "", false, -1, "", "TicketID", "7"},
    {"18 products", 18, "", 2, 1, 0, "", false, -1, "", "ID|Description",
     "3|Legacy Payroll;1|Order Entry;2|Warehouse Manager"},
    {"20 releases", 20, "", 2, 1, 0, "", false, -1, "", "ProductName|Release|Comments",
     "Legacy Payroll|7.04.0012|Last release;Order Entry|3.01.0000|Spring release;Order "
     "Entry|3.02.0000|Autumn release;Order Entry|3.02.0105|Maintenance release;Warehouse "
     "Manager|1.00.0000|First release;Warehouse Manager|1.01.0000|NULL"},
    {"20 one product", 20, "", 2, 1, 2, "", false, -1, "", "Release", "1.00.0000;1.01.0000"},
    {"21 all incidents of two requesters", 21, "", 2, 1, 0, "", false, 0, "104,100",
     "TicketID|RequestedByName", "9|Alice Baker;2|Grace Okafor;2|Grace Okafor;5|Grace Okafor;5|Grace Okafor"},
    {"21 open incidents of one requester", 21, "", 2, 1, 0, "", false, 1, "104", "TicketID", "2;2"},
    {"21 open incidents of everybody", 21, "", 2, 1, 0, "", false, 1, "", "TicketID", "2;2;4;4;4;3"},
    {"21 closed incidents, two closed codes grouped", 21, "", 2, 1, 0, "", false, 2, "101", "TicketID", "6"},
    {"21 requester without an employee row", 21, "", 2, 1, 0, "", false, 0, "999", "TicketID|RequestedByName",
     "7|NULL"},
    {"21 period and requester", 21, "01/01/2026-01/31/2026", 2, 1, 0, "", false, 0, "100,999", "TicketID",
     "7;9"},
};

// Turns a cell into the text the expected rows use, so values from SQLite and MariaDB read alike.
QString cellText(const QVariant& v)
{
    // Checked before any type test, so a null of any type reads NULL.
    if (v.isNull())
        return "NULL";
    // Datetimes from either engine print in one fixed form, for example 2026-01-31 23:59:00, with
    // seconds and no milliseconds.
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().toString("yyyy-MM-dd HH:mm:ss");
    // QString::number drops a trailing .0 and keeps at most six significant digits. For example,
    // 120.0 reads 120 and 2.5 reads 2.5.
    if (v.metaType().id() == QMetaType::Double || v.metaType().id() == QMetaType::Float)
        return QString::number(v.toDouble());
    return v.toString();
}

// The rows of a query: the columns named ("|"-separated; none: all, in order), values "|"-separated.
bool readRows(DbConnection& conn, const QString& sql, const QVariantList& values, const QString& columns,
              QStringList& rows, QString& error)
{
    // An AppError thrown while querying or stepping through rows is turned into the error text,
    // and the function returns false.
    try {
        // The values go with the '?' markers of the text. reportQueries checks that their counts
        // match before it gets here.
        QSqlQuery q = conn.query(sql, values);
        // SkipEmptyParts turns an empty columns string into an empty list. That list selects the
        // every-column branch below.
        const QStringList cols = columns.split('|', Qt::SkipEmptyParts);
        while (q.next()) {
            QStringList cells;
            const QSqlRecord rec = q.record();
            // With no column names, every field of the record is taken in the order the query
            // returns it.
            if (cols.isEmpty()) {
                for (int i = 0; i < rec.count(); ++i)
                    cells << cellText(q.value(i));
            } else {
                // For each named column, the record is searched from the start. The first field
                // whose name equals it, ignoring letter case, wins.
                for (const QString& c : cols) {
                    int at = -1;
                    for (int i = 0; i < rec.count() && at < 0; ++i)
                        if (rec.fieldName(i).compare(c, Qt::CaseInsensitive) == 0)
                            at = i;
                    // A missing column stops the read at once. Rows already appended stay in rows,
                    // but the caller only looks at the error.
                    if (at < 0) {
                        error = "no column " + c + " in: " + sql;
                        return false;
                    }
                    cells << cellText(q.value(at));
                }
            }
            // Cells are joined with '|', which is the form the expected strings use.
            rows << cells.join('|');
        }
    } catch (const AppError& e) {
        // The message holds the error number and text, the SQL as given, and conn.translate's text
        // for the same SQL, so both can be compared when a statement fails.
        error = QString("%1 %2\n%3\n%4").arg(e.number).arg(e.text, sql, conn.translate(sql));
        return false;
    }
    // Also true when the query returns no rows, which leaves rows empty.
    return true;
}

// The program's state at the call that a report case describes.
ReportContext reportContext(const ReportCase& rc, int engine)
{
    ReportContext c;
    // Any engine other than SQLite, MariaDB here, is handed to the report code as DbEngine::MySQL.
    c.engine = engine == TestDatabase::SQLite ? DbEngine::SQLite : DbEngine::MySQL;
    // The same report name is used for every case, whatever the report number.
    c.reportName = "Incidents by Requester";
    // Today is fixed so that an empty period ends on 2026-06-01 and results do not depend on the
    // clock.
    c.today = QDate(2026, 6, 1);
    // For example, "01/01/2026-01/31/2026" splits into "01/01/2026" and "01/31/2026". The dates
    // themselves hold no '-', so the split yields exactly the two ends.
    const QStringList period = QString(rc.period).split('-', Qt::SkipEmptyParts);
    c.startDate = period.isEmpty() ? QDate(1900, 1, 1) : QDate::fromString(period[0], "MM/dd/yyyy");
    c.endDate = period.isEmpty() ? c.today : QDate::fromString(period[1], "MM/dd/yyyy");
    c.userType = rc.userType;
    c.userId = rc.userId;
    c.projectId = rc.projectId;
    c.ticketNoText = rc.ticketNo;
    // The program's globals and the context fields get the same filter text. With noClosedCode
    // both become a single space, so the report has no status condition.
    gstrOpenFilter = rc.noClosedCode ? " " : " WHERE  Status <> 3 AND  Status <> 5 ";
    gstrClosedFilter = rc.noClosedCode ? " " : " WHERE  Status = 3 OR  Status = 5 ";
    c.openFilter = gstrOpenFilter;
    c.closedFilter = gstrClosedFilter;
    // A choice of -1 stores nothing, so SelectRequestors sees only what RequestorFilter::reset()
    // left before this call.
    if (rc.requesterChoice >= 0) {
        QList<qint64> ids;
        // For example, "104,100" becomes the ids 104 and 100 in that order. An empty list of
        // requesters stores no ids.
        for (const QString& id : QString(rc.requesters).split(',', Qt::SkipEmptyParts))
            ids << id.toLongLong();
        RequestorFilter::store(static_cast<RequesterChoice>(rc.requesterChoice), ids);
    }
    // Runs after the filters and any stored choice are in place, so it reads this case's state and
    // not a previous case's.
    SelectRequestors(c); // no dialog here: the choice stored above
    return c;
}
} // namespace

// QtTest runs the private slots in the order they are declared, with initTestCase first and
// cleanupTestCase last. Each *_data slot feeds the rows of the slot of the same name.
class TestQueryTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void queries_data();
    void queries();
    void reportQueries_data();
    void reportQueries();
    void requesterList_data();
    void requesterList();
    void textOrder_data();
    void textOrder();
    void olderFileGetsItsTextIndexesRebuilt();

private:
    // Builds one engine's database from the demo data plus the extra rows the cases expect.
    void seed(TestDatabase::Engine engine);

    // Gives the working paths and sets up and tears down what the tests share.
    TestFixture fx;
    // Seeded once in initTestCase and then closed. Each test opens its own connection from the
    // connect string.
    TestDatabase sqliteDb;
    TestDatabase mariaDb;
    // Path of the SQLite control database holding the five FormFieldsDisabled rows used by the
    // Control cases.
    QString controlFile;
};

void TestQueryTable::initTestCase()
{
    // Switched on before fx.setUp and before any database is created.
    PasswordHash::setFastHashing(true);
    // Must come before seed, which asks fx for paths and hands it to TestDatabase::create.
    fx.setUp();
    seed(TestDatabase::SQLite);
    // MariaDB is seeded only when TestFixture::mariadb() says so. Otherwise mariaDb stays
    // unseeded.
    if (TestFixture::mariadb())
        seed(TestDatabase::MariaDB);
    // A QVERIFY failing inside seed only returns from seed. This check stops initTestCase itself
    // when a seeding step failed.
    QVERIFY(!QTest::currentTestFailed());

    controlFile = fx.path("Marvolan.CFG");
    DatabaseSetup::createControlDatabase(controlFile);
    const auto c = DbConnection::open(DatabaseSetup::sqliteConnectString(controlFile));
    // Clearing the table leaves exactly the five rows below, so the counts are exact.
    // HelpContextID is set on two rows (4100, 4101) and ToolTipText on one ("The name").
    c->execute("DELETE FROM FormFieldsDisabled");
    const QString ins =
        "INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, "
        "Description, FieldSequence, HelpContextID, ToolTipText) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
    // With FieldSequence 9, <FORM> sorts after txtName (1), so the tab-0 rule query gives
    // txtName;<FORM>. cmdGo on tab -1 and the frmOther row match neither tab query.
    c->execute(ins, {"frmRules", "<FORM>", 0, 3, QVariant(), "", 9, 4100, QVariant()});
    c->execute(ins, {"frmRules", "txtName", 0, 0, 30, "Name", 1, 4101, "The name"});
    c->execute(ins, {"frmRules", "txtCode", 1, 2, 5, "Code", 2, QVariant(), QVariant()});
    c->execute(ins, {"frmRules", "cmdGo", -1, 8, QVariant(), "", 3, QVariant(), QVariant()});
    c->execute(ins, {"frmOther", "txtName", 0, 0, 10, "Name", 1, QVariant(), QVariant()});
    // The control file is closed before the queries open it again through its connect string.
    c->close();
}

void TestQueryTable::cleanupTestCase()
{
    // Both test databases are dropped before fx.tearDown, even when MariaDB was never seeded.
    sqliteDb.drop();
    mariaDb.drop();
    fx.tearDown();
}

void TestQueryTable::seed(TestDatabase::Engine engine)
{
    // Picks the member that keeps this engine's database, so the tests can reach it later by its
    // connect string.
    TestDatabase& tdb = engine == TestDatabase::SQLite ? sqliteDb : mariaDb;
    {
        // The inner block ends the QSqlDatabase handle before tdb.close() below.
        QSqlDatabase db = tdb.create(engine, fx, "pw");
        QVERIFY(db.isOpen());
        // -1 is written as the true value. After this, status 5 counts as closed, like 3.
        QVERIFY(sqlExec(db, "UPDATE Status SET IsClosedCode = -1 WHERE StatusCode = 5"));
        // Status 4 becomes inactive. "active status codes" then lists 1, 2, 3 and 5, while report
        // 8, which reads every status, still lists 4 On Hold.
        QVERIFY(sqlExec(db, "UPDATE Status SET IsInactive = -1 WHERE StatusCode = 4"));
        // "fiscal year start" reads back this 7, and "database information" reads it back with the
        // program name.
        QVERIFY(sqlExec(db, "UPDATE INIFile SET FYStartMonth = 7"));
        // Incident 6 has status 5, is assigned to user 2, was requested by 101, and has close code
        // 4. It is what "view closed for a user" returns next to 5, and what report 21 returns for
        // the closed incidents of requester 101.
        QVERIFY(sqlExec(
            db, "INSERT INTO Tickets (TicketID, OpenDate, CloseDate, Status, StatusDate, Priority, "
                "RequestType, Project, FixRelease, ReportedRelease, IsBeta, AssignedTo, RequestedBy, "
                "CreatedBy, ModifiedBy, DateLastModified, CloseCode, Description, POID) VALUES (6, "
                "'2025-12-10 00:00:00', '2025-12-11 00:00:00', 5, '2025-12-11 09:00:00', 3, 1, 2, '', "
                "'1.00.0000', 0, 2, 101, 2, 2, '2025-12-11 00:00:00', 4, "
                "'Label printer skips every other label.', 102)"));
        // Gives incident 6 a history row, so history-based queries see it like the demo incidents.
        QVERIFY(sqlExec(db, "INSERT INTO HistoryLog (LogNumber, ID, `Date`, Notes, Who) VALUES (12, 6, "
                            "'2025-12-10 08:00:00', 'New Incident Opened', 101)"));
        // Incidents 7 to 10 with their history, an employee without a department (106), and a
        // release of product 9, which has no Projects row.
        const char* const more[] = {
            "INSERT INTO Tickets (TicketID, OpenDate, CloseDate, Status, Priority, RequestType, Project, "
            "FixRelease, AssignedTo, RequestedBy, CreatedBy, ModifiedBy, CloseCode, Description) VALUES "
            "(7, '2025-12-20 00:00:00', '2026-01-31 23:59:00', 3, 2, 1, 3, '7.04.0012', 4, 999, 4, 4, 1, "
            "'Year-end totals are off by one cent.')",
            "INSERT INTO Tickets (TicketID, OpenDate, CloseDate, Status, Priority, RequestType, Project, "
            "FixRelease, AssignedTo, RequestedBy, CreatedBy, ModifiedBy, CloseCode, Description) VALUES "
            "(8, '2025-12-31 23:59:00', '2026-02-01 00:00:00', 3, 3, 1, 3, '', 4, NULL, 4, 4, 1, "
            "'Payslips print on the wrong tray.')",
            "INSERT INTO Tickets (TicketID, OpenDate, CloseDate, Status, Priority, RequestType, Project, "
            "FixRelease, AssignedTo, RequestedBy, CreatedBy, ModifiedBy, CloseCode, Description) VALUES "
            "(9, '2026-01-01 00:00:00', '2026-03-02 00:00:00', 3, 3, 3, 1, '', NULL, 100, 1, 1, 2, "
            "'Where is the order history kept?')",
            "INSERT INTO Tickets (TicketID, OpenDate, CloseDate, Status, Priority, RequestType, Project, "
            "FixRelease, AssignedTo, RequestedBy, CreatedBy, ModifiedBy, CloseCode, Description) VALUES "
            "(10, '2026-01-15 00:00:00', '2026-01-20 00:00:00', 3, 4, 4, NULL, '', 4, 100, 4, 4, 5, "
            "'No product named.')",
            "INSERT INTO HistoryLog (LogNumber, ID, `Date`, Notes, Who) VALUES "
            "(13, 7, '2026-01-31 23:59:00', 'STATUS Change: Closed', 999)",
            "INSERT INTO HistoryLog (LogNumber, ID, `Date`, Notes, Who) VALUES "
            "(14, 8, '2025-12-31 23:59:00', 'New Incident Opened', NULL)",
            "INSERT INTO HistoryLog (LogNumber, ID, `Date`, Notes, Who) VALUES "
            "(15, 8, '2026-02-01 00:00:00', 'STATUS Change: Closed', NULL)",
            "INSERT INTO HistoryLog (LogNumber, ID, `Date`, Notes, Who) VALUES "
            "(16, 9, '2026-01-01 00:00:00', 'New Incident Opened', 100)",
            "INSERT INTO Employees (EmployeeNo, LastName, FirstName, DepartmentNo, Title, Ext, `Terminated`) "
            "VALUES (106, 'Quinn', 'Zoe', NULL, 'Temp', '2105', 0)",
            "INSERT INTO Releases (Project, `Release`, ReleaseDate) VALUES (9, '0.90.0000', "
            "'2025-01-01 00:00:00')",
        };
        // QVERIFY2 names the statement that failed, and the first failure ends seed.
        for (const char* sql : more)
            QVERIFY2(sqlExec(db, sql), sql);
    }
    tdb.close(); // the database stays for the queries
}

// One row per engine and case. Control cases are added only for SQLite, because the control
// database is always a SQLite file.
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

    // Control cases open the control file whatever the engine. Main cases open the seeded database
    // of the engine in the row.
    const QString cs = qc.db == Control
                           ? DatabaseSetup::sqliteConnectString(controlFile)
                           : (engine == TestDatabase::SQLite ? sqliteDb : mariaDb).connectString();
    // gstrDBConnect points at this case's database before SetSQLGlobals runs, and both come before
    // any CleanSQL call below.
    gstrDBConnect = cs;
    SetSQLGlobals();
    const auto conn = DbConnection::open(cs);

    // The program's way, then through CleanSQL as well: both give the same rows.
    QStringList forms = {qc.viaCleanSQL ? CleanSQL(qc.sql) : QString(qc.sql)};
    if (!qc.viaCleanSQL)
        forms << CleanSQL(qc.sql);
    for (const QString& sql : forms) {
        QStringList rows;
        QString error;
        // These program texts carry no '?' markers, so no values are bound.
        QVERIFY2(readRows(*conn, sql, {}, qc.columns, rows, error), qPrintable(error));
        QStringList expected = QString(qc.rows).split(';', Qt::SkipEmptyParts);
        // Both lists are sorted as strings for unordered cases. Rows like "2|2|2;5|3|2;6|5|2" then
        // compare whatever order the engine returns.
        if (!qc.ordered) {
            rows.sort();
            expected.sort();
        }
        // On a mismatch the message shows the rows got, the text run, and its translated form.
        QVERIFY2(rows == expected,
                 qPrintable("got " + rows.join(';') + "\n" + sql + "\n" + conn->translate(sql)));
    }
    conn->close();
}

// Every report case is added for both engines. There is no Control split here, because the reports
// only read the main database.
void TestQueryTable::reportQueries_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<int>("index");
    for (int e : {int(TestDatabase::SQLite), int(TestDatabase::MariaDB)})
        for (int i = 0; i < int(std::size(kReports)); ++i)
            QTest::addRow("%s: %s", e == TestDatabase::SQLite ? "sqlite" : "mariadb", kReports[i].name)
                << e << i;
}

// Each report number's query as its definition builds it, run as the dispatcher hands it over.
void TestQueryTable::reportQueries()
{
    // The report definition is built only after the engine is known, because reportContext maps it
    // into the context.
    QFETCH(int, engine);
    QFETCH(int, index);
    MARVOLAN_REQUIRE_ENGINE(engine);
    const ReportCase& rc = kReports[index];
    // Clears any requester choice stored by an earlier case, since cases with requesterChoice -1
    // store nothing themselves.
    RequestorFilter::reset();
    // reportContext sets the globals and the stored choice before ReportDefinitionFor builds the
    // query. A report number without a definition fails here.
    const std::optional<ReportDefinition> d = ReportDefinitionFor(rc.number, reportContext(rc, engine));
    QVERIFY(d.has_value());
    // Counts every '?' in the text and requires exactly one bound value for each.
    QCOMPARE(d->query.sql.count('?'), d->query.values.size());

    const auto conn =
        DbConnection::open((engine == TestDatabase::SQLite ? sqliteDb : mariaDb).connectString());
    QStringList rows;
    QString error;
    // The definition's values are bound to the query's markers as they are.
    QVERIFY2(readRows(*conn, d->query.sql, d->query.values, rc.columns, rows, error), qPrintable(error));
    // Compared as one joined string, so both the rows and their order must match.
    QVERIFY2(rows.join(';') == QString(rc.rows), qPrintable("got " + rows.join(';') + "\n" + d->query.sql +
                                                            "\n" + conn->translate(d->query.sql)));
    conn->close();
}

void TestQueryTable::requesterList_data()
{
    QTest::addColumn<int>("engine");
    // Runs the same check on each engine. MariaDB rows depend on MARVOLAN_REQUIRE_ENGINE.
    QTest::newRow("sqlite") << int(TestDatabase::SQLite);
    QTest::newRow("mariadb") << int(TestDatabase::MariaDB);
}

// The requester dialog's list: each requester once, by name; one without an employee row has no name;
// an incident without a requester adds nothing.
void TestQueryTable::requesterList()
{
    QFETCH(int, engine);
    MARVOLAN_REQUIRE_ENGINE(engine);
    const auto conn =
        DbConnection::open((engine == TestDatabase::SQLite ? sqliteDb : mariaDb).connectString());
    QStringList rows;
    QString error;
    // The list query comes from RequestorFilter itself, so the test reads the same text the dialog
    // runs.
    QVERIFY2(readRows(*conn, RequestorFilter::listQuery(), {}, "RequestedBy|RequestedByName", rows, error),
             qPrintable(error));
    // 999, with no employee row, has a NULL name and comes first. The others follow by name.
    // Incident 8's NULL requester gives no row.
    QCOMPARE(rows.join(';'),
             QString("999|NULL;100|Alice Baker;104|Grace Okafor;101|John Smith;103|Pablo Garcia"));
    conn->close();
}

// Names with accents, case and punctuation between the capitals and the small letters sort and match
// alike on both engines: MariaDB's case- and accent-insensitive order.
void TestQueryTable::textOrder_data()
{
    QTest::addColumn<int>("engine");
    QTest::newRow("sqlite") << int(TestDatabase::SQLite);
    QTest::newRow("mariadb") << int(TestDatabase::MariaDB);
}

void TestQueryTable::textOrder()
{
    QFETCH(int, engine);
    MARVOLAN_REQUIRE_ENGINE(engine);
    // Each name is inserted with its own EmployeeNo from 900 upward, in this order. For example,
    // Müller gets 909 and MÜLLER gets 911.
    const char* const names[] = {"Zander", "Öztürk", "Mac_Donald", "Ärzte Portal", "Muster", "MacDonald",
                                 "Æsir",   "abbott", "Ångström",   "Müller",       "Ozark",  "MÜLLER"};
    // Müller and MÜLLER compare equal by name, so the EmployeeNo tie-break puts 909 before 911.
    // MacDonald comes before Mac_Donald here, even though its number is higher.
    const QString expected = QString::fromUtf8("abbott;Ångström;Ärzte Portal;MacDonald;Mac_Donald;Müller;"
                                               "MÜLLER;Muster;Ozark;Öztürk;Zander;Æsir");
    const auto conn =
        DbConnection::open((engine == TestDatabase::SQLite ? sqliteDb : mariaDb).connectString());
    // Numbers from 900 keep these rows apart from the seeded employees (100 to 106), and the
    // DELETE below removes them again.
    int no = 900;
    for (const auto& n : names)
        conn->execute("INSERT INTO Employees (EmployeeNo, LastName, FirstName) VALUES (?, ?, 'X')",
                      {no++, QString::fromUtf8(n)});
    QStringList rows;
    QString error;
    // EmployeeNo breaks ties between names the collation treats as equal, so the order is fixed on
    // both engines.
    const bool read = readRows(
        *conn, "SELECT LastName FROM Employees WHERE EmployeeNo >= 900 ORDER BY LastName, EmployeeNo", {},
        "LastName", rows, error);
    QStringList matched;
    // Equality with "muller" must find both Müller and MÜLLER, so accents and case are ignored
    // when matching as well as when sorting.
    const bool matchedRead = readRows(*conn,
                                      "SELECT LastName FROM Employees WHERE EmployeeNo >= 900 AND LastName = "
                                      "? ORDER BY EmployeeNo",
                                      {QStringLiteral("muller")}, "LastName", matched, error);
    // The rows are deleted before any check. A failing QVERIFY returns at once and would otherwise
    // leave them in the table for later tests.
    conn->execute("DELETE FROM Employees WHERE EmployeeNo >= 900");
    conn->close();
    // error is shared by both reads. A successful read leaves it as it was, so it shows whichever
    // read failed.
    QVERIFY2(read && matchedRead, qPrintable(error));
    QCOMPARE(rows.join(';'), expected);
    QCOMPARE(matched.join(';'), QString::fromUtf8("Müller;MÜLLER"));
}

// A file whose columns an older copy made under SQLite's own NOCASE opens, is moved once to the program's
// collation and then finds its rows through the index in the new order.
void TestQueryTable::olderFileGetsItsTextIndexesRebuilt()
{
    // The file is made inside the fixture's working directory.
    const QString file = fx.path("older.mdb");
    {
        // A separate connection name keeps this raw Qt connection apart from those of
        // DbConnection.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "older");
        db.setDatabaseName(file);
        QVERIFY(db.open());
        // SQLite's own NOCASE: no functions registered, as an older copy wrote it.
        for (const char* sql :
             {"CREATE TABLE Names (ID INTEGER PRIMARY KEY, Name TEXT COLLATE NOCASE)",
              "CREATE UNIQUE INDEX NamesName ON Names (Name)",
              "INSERT INTO Names VALUES (1, 'Mac_Donald'), (2, 'MacDonald'), (3, 'Zander'), (4, 'Abbott')"})
            QVERIFY2(sqlExec(db, sql), sql);
        // The file must be closed before the program's DbConnection opens it below.
        db.close();
    }
    // Removed after the inner block has ended, so no QSqlDatabase handle to "older" still exists.
    QSqlDatabase::removeDatabase("older");
    // Opening through the program's DbConnection is the step that is expected to move the file to
    // the program's collation.
    const auto conn = DbConnection::open(DatabaseSetup::sqliteConnectString(file));
    // After opening, the file's user_version equals FileLayout::TextOrderVersion.
    QCOMPARE(conn->scalar("PRAGMA user_version").toInt(), FileLayout::TextOrderVersion);
    QStringList rows;
    QString error;
    // Under SQLite's NOCASE, which folds only ASCII capitals to small letters, MacDonald compares
    // as macdonald. Since '_' (0x5F) sorts below 'd' (0x64), Mac_Donald would come first. The
    // expected order puts MacDonald first instead.
    QVERIFY2(readRows(*conn, "SELECT Name FROM Names ORDER BY Name", {}, "Name", rows, error),
             qPrintable(error));
    QCOMPARE(rows.join(';'), QString("Abbott;MacDonald;Mac_Donald;Zander"));
    // The lookup by name must still find row 1 by equality after the move.
    QCOMPARE(conn->scalar("SELECT ID FROM Names WHERE Name = 'mac_donald'").toInt(), 1);
    QCOMPARE(conn->scalar("PRAGMA integrity_check").toString(), QString("ok"));
    conn->close();
}

MARVOLAN_TEST_MAIN(TestQueryTable)
#include "test_querytable.moc"
