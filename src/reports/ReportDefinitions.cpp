#include "reports/ReportDefinitions.h"

#include "common/DateText.h"
#include "data/DbConnection.h"
#include "data/JetFunctions.h"

namespace {

const QString kPhoneListJoin =
    QStringLiteral("LEFT JOIN Departments ON Employees.DepartmentNo = Departments.DepartmentNo ");

// Appends a query's fragments in order. A condition written "AND ..." opens the WHERE clause when no
// fragment before it has; every value goes in as a "?" with its value bound in order.
class QueryBuilder
{
public:
    QueryBuilder& add(const QString& fragment)
    {
        m_query.sql += fragment;
        return *this;
    }
    // A fragment that opens the WHERE clause itself.
    QueryBuilder& where(const QString& fragment, const QVariantList& values = {})
    {
        m_whereOpen = true;
        m_query.values += values;
        return add(fragment);
    }
    // A status filter of the main window: " WHERE ..." when a status code is closed, " " when none is.
    QueryBuilder& statusFilter(const QString& filter)
    {
        if (filter.trimmed().startsWith(QLatin1String("WHERE "), Qt::CaseInsensitive))
            m_whereOpen = true;
        return add(filter);
    }
    QueryBuilder& condition(const QString& andFragment, const QVariantList& values = {})
    {
        if (andFragment.isEmpty())
            return *this;
        if (!m_whereOpen && andFragment.startsWith(QLatin1String("AND ")))
            m_query.sql += QStringLiteral("WHERE ") + andFragment.mid(4);
        else
            m_query.sql += andFragment;
        m_whereOpen = true;
        m_query.values += values;
        return *this;
    }
    // The product restriction: only when a product is chosen.
    QueryBuilder& product(const ReportContext& c, const QString& column = QStringLiteral("Project"))
    {
        if (c.projectId != 0)
            condition(QStringLiteral("AND %1=? ").arg(column), {qlonglong(c.projectId)});
        return *this;
    }
    ReportQuery query() const { return m_query; }

private:
    ReportQuery m_query;
    bool m_whereOpen = false;
};

// A text's bytes as a sort term, compared without padding (MariaDB's binary collation of the text would
// pad the blanks); empty where the engine's SQL is not known.
QString bytesOf(const ReportContext& c, const QString& term)
{
    switch (c.engine) {
    case DbEngine::SQLite:
        return term + " COLLATE BINARY";
    case DbEngine::MySQL:
        return "CAST(" + term + " AS BINARY)";
    default:
        return {};
    }
}

// A sort term and, after it, the same value's bytes: texts the program's order takes as equal ("Ann Lee",
// "ann lee", "Ann Lee ", "Ánn Lee") come apart, so that a group, which breaks on the exact value, is printed
// whole.
QString exactlyAfter(const ReportContext& c, const QString& term, const QString& direction = {})
{
    const QString bytes = bytesOf(c, term);
    return bytes.isEmpty() ? term + direction : term + direction + ", " + bytes + direction;
}

// A group on a text's first letter: the letter comes first in the program's order (a function's result has
// no order of its own on SQLite), then its bytes, then the names.
QString letterOrder(const ReportContext& c, const QString& column)
{
    const QString letter = "Left(" + column + ",1)";
    if (c.engine == DbEngine::SQLite)
        return letter + " COLLATE " + QLatin1String(JetFunctions::TextCollation) + ", " + bytesOf(c, letter);
    return exactlyAfter(c, letter);
}

ReportDefinition listReport(int number, const QString& layout, const QString& title, const ReportQuery& query)
{
    ReportDefinition d;
    d.number = number;
    d.layout = layout;
    d.orientation = 1;
    d.pageTitle = title;
    d.query = query;
    return d;
}

ReportQuery phoneListQuery(int number, const ReportContext& c)
{
    QueryBuilder q;
    if (number == 5)
        q.add("SELECT Left(FirstName,1) AS GroupName, ")
            .add("FirstName+' '+LastName AS FullName, Dept, Ext ");
    else if (number == 6)
        q.add("SELECT Left(LastName,1) AS GroupName, ")
            .add("LastName+', '+FirstName AS FullName, Dept, Ext ");
    else
        q.add("SELECT Department AS GroupName, ")
            .add("LastName+', '+FirstName AS FullName, '' AS Dept, Ext ");
    q.add("FROM Employees ").add(kPhoneListJoin);
    if (number == 7)
        q.where("WHERE Terminated=False AND Department IS NOT NULL ")
            .add("ORDER BY " + exactlyAfter(c, "Department") + ", LastName, FirstName");
    else
        q.where("WHERE Terminated=False ")
            .add(number == 5 ? "ORDER BY " + letterOrder(c, "FirstName") + ", FirstName, LastName"
                             : "ORDER BY " + letterOrder(c, "LastName") + ", LastName, FirstName");
    return q.query();
}

ReportQuery usersQuery()
{
    QueryBuilder q;
    q.add("SELECT UserNames.UserName, UserNames.ID, UserNames.Name, ")
        .add("UserTypes.UserType, UserNames.Ext, Departments.Department, ")
        .add("UserNames.Manager, UserNames_1.Name AS ManagerName ")
        .add("FROM ((Departments ")
        .add("RIGHT JOIN UserNames ON Departments.DepartmentNo = UserNames.DepartmentNo) ")
        .add("LEFT JOIN UserTypes ON UserNames.UserType = UserTypes.Counter) ")
        .add("LEFT JOIN UserNames AS UserNames_1 ON UserNames.MgrID = UserNames_1.ID ")
        .add("ORDER BY UserNames.Name");
    return q.query();
}

ReportQuery releaseContentsQuery(const ReportContext& c)
{
    QueryBuilder q;
    q.add("SELECT Projects.Description AS ProductName, FixRelease, ")
        .add("TicketID, OpenDate, ")
        .add("Tickets.Description AS TicketDescription, ")
        .add("Releases.Release , Releases.ReleaseDate, Releases.Comments ")
        .add("FROM (Releases ")
        .add("LEFT JOIN Tickets ON (Releases.Project = Tickets.Project) ")
        .add("AND (Releases.Release = Tickets.FixRelease)) ")
        .add("LEFT JOIN Projects ON Releases.Project = Projects.ID ")
        .where("WHERE (((Projects.Description) Is Not Null) ")
        .add("AND ((Tickets.TicketID) Is Not Null)) ")
        .product(c, "Releases.Project")
        .add("ORDER BY " + exactlyAfter(c, "Projects.Description") + ", " +
             exactlyAfter(c, "FixRelease", " DESC") + ", TicketID");
    return q.query();
}

ReportQuery releasesQuery(const ReportContext& c)
{
    QueryBuilder q;
    q.add("SELECT Projects.Description AS ProductName, Release, ")
        .add("ReleaseDate, Releases.Comments ")
        .add("FROM Releases ")
        .add("LEFT JOIN Projects ON Releases.Project = Projects.ID ")
        .where("WHERE (((Projects.Description) Is Not Null)) ")
        .product(c, "Releases.Project")
        .add("ORDER BY " + exactlyAfter(c, "Projects.Description") + ", Release, ReleaseDate ");
    return q.query();
}

// The incident query: one row per history entry of each incident, one with empty history columns for an
// incident without history. Every join hangs off Tickets as a LEFT JOIN, so that both engines filter the
// incidents before joining rather than join all incidents first.
QueryBuilder incidentQuery()
{
    QueryBuilder q;
    q.add("SELECT UserNames.Name AS AssignedToName, Tickets.*, ")
        .add("HistoryLog.Date AS LogDate, HistoryLog.Who, HistoryLog.Notes, ")
        .add("Status.Description AS StatusDesc, ")
        .add("ClosedCodes.Description AS CloseDesc, ")
        .add("tblModifiedBy.Name AS ModifiedByName, ")
        .add("tblCreatedBy.Name AS CreatedByName, ")
        .add("Projects.Description AS ProjectDesc, ")
        .add("Employees.FirstName+' '+Employees.LastName AS RequestedByName, ")
        .add("Str(Tickets.Priority)+' - '+Priorities.Description AS PriorityDesc, ")
        .add("RequestType.Description AS TypeDesc ")
        .add("FROM (((((((((Tickets ")
        .add("LEFT JOIN Status ON Tickets.Status = Status.StatusCode) ")
        .add("LEFT JOIN HistoryLog ON Tickets.TicketID = HistoryLog.ID) ")
        .add("LEFT JOIN UserNames ON Tickets.AssignedTo = UserNames.ID) ")
        .add("LEFT JOIN UserNames AS tblCreatedBy ON Tickets.CreatedBy = tblCreatedBy.ID) ")
        .add("LEFT JOIN UserNames AS tblModifiedBy ON Tickets.ModifiedBy = tblModifiedBy.ID) ")
        .add("LEFT JOIN ClosedCodes ON Tickets.CloseCode = ClosedCodes.Code) ")
        .add("LEFT JOIN Projects ON Tickets.Project = Projects.ID) ")
        .add("LEFT JOIN Employees ON Tickets.RequestedBy = Employees.EmployeeNo) ")
        .add("LEFT JOIN Priorities ON Tickets.Priority = Priorities.Priority) ")
        .add("LEFT JOIN RequestType ON Tickets.RequestType = RequestType.Type ");
    return q;
}

QDateTime periodStart(const ReportContext& c)
{
    return QDateTime(c.startDate, QTime(0, 0));
}

// Every moment of the end date is inside the period.
QDateTime periodBound(const ReportContext& c)
{
    return QDateTime(c.endDate.addDays(1), QTime(0, 0));
}

QString periodText(const ReportContext& c)
{
    if (IsAllDates(c))
        return {};
    return DateText::toDisplay(c.startDate) + QStringLiteral(" Through ") + DateText::toDisplay(c.endDate);
}

// The incident period: the incidents opened within the period and those closed within it.
void addIncidentPeriod(QueryBuilder& q, ReportDefinition& d, const ReportContext& c)
{
    if (IsAllDates(c))
        return;
    d.periodBound = periodBound(c);
    const QVariant start = periodStart(c);
    const QVariant bound = d.periodBound;
    q.condition("AND ((OpenDate>=? AND OpenDate<?) OR (CloseDate>=? AND CloseDate<?)) ",
                {start, bound, start, bound});
}

void addUserRestriction(QueryBuilder& q, const ReportContext& c)
{
    if (c.userType == 1)
        q.condition("AND AssignedTo=? ", {qlonglong(c.userId)});
}

ReportDefinition incidentReport(int number, const QString& layout, const QString& title,
                                const ReportContext& c)
{
    ReportDefinition d;
    d.number = number;
    d.layout = layout;
    d.orientation = 2;
    d.pageTitle = title;
    d.periodText = periodText(c);
    return d;
}

QString incidentOrder(const ReportContext& c)
{
    return "ORDER BY " + exactlyAfter(c, "UserNames.Name") + ", " + exactlyAfter(c, "Projects.Description") +
           ", Tickets.TicketID, HistoryLog.Date DESC";
}

ReportDefinition oneIncident(const ReportContext& c)
{
    ReportDefinition d = incidentReport(1, "rptTicketsByUser", QString(), c);
    d.periodText.clear();
    // A box that holds no number ("NEW", empty) binds Null, which matches no incident.
    bool isNumber = false;
    const qlonglong ticket = c.ticketNoText.trimmed().toLongLong(&isNumber);
    QueryBuilder q = incidentQuery();
    q.where("WHERE TicketID=? ", {isNumber ? QVariant(ticket) : QVariant()});
    addUserRestriction(q, c);
    q.add(incidentOrder(c));
    d.query = q.query();
    return d;
}

ReportDefinition openByAssignee(const ReportContext& c)
{
    // The period is shown but not applied.
    ReportDefinition d = incidentReport(2, "rptTicketsByUser", "Incident Detail Grouped by Assignee", c);
    QueryBuilder q = incidentQuery();
    q.statusFilter(c.openFilter);
    addUserRestriction(q, c);
    q.add(incidentOrder(c));
    d.query = q.query();
    return d;
}

ReportDefinition byProduct(int number, const ReportContext& c)
{
    const bool openOnly = number == 13 || number == 16;
    const bool withHistory = number == 13 || number == 17;
    const QString title = QString(openOnly ? "Open" : "Open and Closed") + " Incident " +
                          (withHistory ? "Detail" : "Summary") + " Grouped by Product";
    ReportDefinition d = incidentReport(number, "rptTicketsByProduct", title, c);
    d.detailVisible = withHistory;
    QueryBuilder q = incidentQuery();
    if (openOnly)
        q.statusFilter(c.openFilter).condition("AND Projects.Description IS NOT NULL ");
    else
        q.where("WHERE Projects.Description IS NOT NULL ");
    addIncidentPeriod(q, d, c);
    addUserRestriction(q, c);
    q.product(c).add("ORDER BY " + exactlyAfter(c, "Projects.Description") +
                     ", Tickets.TicketID, HistoryLog.Date DESC");
    d.query = q.query();
    return d;
}

ReportDefinition activity(const ReportContext& c)
{
    ReportDefinition d =
        incidentReport(15, "rptTicketsByUserActivity", "Incident Detail Grouped by Assignee", c);
    QueryBuilder q;
    q.add("SELECT DISTINCT UserNames.Name AS AssignedToName, AssignedTo, ")
        .add("Projects.Description AS ProjectDesc, Tickets.TicketID ")
        .add("FROM ((HistoryLog ")
        .add("LEFT JOIN Tickets ON HistoryLog.ID = Tickets.TicketID) ")
        .add("LEFT JOIN Projects ON Tickets.Project = Projects.ID) ")
        .add("LEFT JOIN UserNames ON Tickets.AssignedTo = UserNames.ID ");
    if (!IsAllDates(c)) {
        d.periodBound = periodBound(c);
        q.where("WHERE HistoryLog.Date>=? AND HistoryLog.Date<? ", {periodStart(c), d.periodBound});
    }
    addUserRestriction(q, c);
    q.product(c).add("ORDER BY " + exactlyAfter(c, "UserNames.Name") + ", " +
                     exactlyAfter(c, "Projects.Description") + ", Tickets.TicketID");
    d.query = q.query();
    return d;
}

// The title tells what the requester dialog chose.
QString byRequesterTitle(const ReportContext& c)
{
    switch (c.requesterChoice) {
    case RequesterChoice::Open:
        return "Open " + c.reportName;
    case RequesterChoice::Closed:
        return "Closed " + c.reportName;
    default:
        return c.requesterFilter.sql.trimmed().isEmpty() ? c.reportName : "Open & Closed " + c.reportName;
    }
}

ReportDefinition byRequester(const ReportContext& c)
{
    ReportDefinition d = incidentReport(21, "rptTicketsByRequestor", byRequesterTitle(c), c);
    QueryBuilder q = incidentQuery();
    q.where("WHERE Projects.Description IS NOT NULL ");
    addIncidentPeriod(q, d, c);
    addUserRestriction(q, c);
    q.product(c);
    q.condition(c.requesterFilter.sql, c.requesterFilter.values);
    // The group is the whole name: both its parts' bytes follow them.
    QString order = "ORDER BY Employees.FirstName, Employees.LastName, ";
    for (const char* part : {"Employees.FirstName", "Employees.LastName"})
        if (const QString bytes = bytesOf(c, part); !bytes.isEmpty())
            order += bytes + ", ";
    q.add(order + exactlyAfter(c, "Projects.Description") + ", Tickets.TicketID, HistoryLog.Date DESC");
    d.query = q.query();
    return d;
}

ReportQuery plainQuery(const QString& sql)
{
    return ReportQuery{sql, {}};
}

} // namespace

bool IsAllDates(const ReportContext& context)
{
    return context.startDate == QDate(1900, 1, 1) && context.today <= context.endDate;
}

// The definition only describes the report; the dispatcher sets gintReportNumber, keeps periodBound in
// gdtmReportDates(2), shows the requester dialog for report 21 before asking, and sets the page up.
std::optional<ReportDefinition> ReportDefinitionFor(int number, const ReportContext& context)
{
    switch (number) {
    case 1:
        return oneIncident(context);
    case 2:
        return openByAssignee(context);
    case 13:
    case 16:
    case 17:
    case 19:
        return byProduct(number, context);
    case 15:
        return activity(context);
    case 21:
        return byRequester(context);
    case 5:
    case 6:
    case 7: {
        ReportDefinition d =
            listReport(number, "rptPhoneList", "Active Employee Phone List", phoneListQuery(number, context));
        if (number == 7) {
            // the department is the group heading
            for (const char* n : {"1", "2", "3"}) {
                d.labelCaptions.insert(QStringLiteral("lblDept") + n, QString());
                d.labelCaptions.insert(QStringLiteral("lblExt") + n, QStringLiteral("Extension"));
            }
        }
        return d;
    }
    case 8:
        return listReport(8, "rptStatusCodes", "Status Code Summary",
                          plainQuery("SELECT * FROM Status ORDER BY Description"));
    case 9:
        return listReport(9, "rptDepartments", "Department Name Summary",
                          plainQuery("SELECT * FROM Departments ORDER BY Department"));
    case 10:
        return listReport(10, "rptEmployees", "Active Employee Summary",
                          plainQuery("SELECT LastName +', '+ FirstName  AS FullName, "
                                     "EmployeeNo, Title, Department "
                                     "FROM Employees " +
                                     kPhoneListJoin +
                                     "WHERE Terminated = FALSE "
                                     "ORDER BY LastName, FirstName"));
    case 11:
        return listReport(11, "rptUsers", "User Name Summary", usersQuery());
    case 12:
        return listReport(12, "rptRequestCodes", "Request Type Summary",
                          plainQuery("SELECT * FROM RequestType ORDER BY Description"));
    case 14:
        return listReport(14, "rptReleaseContents", "Release Contents Report by Product, Release",
                          releaseContentsQuery(context));
    case 18:
        return listReport(18, "rptProducts", "Product Report",
                          plainQuery("SELECT * FROM Projects ORDER BY Description"));
    case 20:
        return listReport(20, "rptReleases", QString(), releasesQuery(context));
    default:
        return std::nullopt;
    }
}
