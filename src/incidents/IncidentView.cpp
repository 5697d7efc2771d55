/*
 * Builds the SQL texts and captions of the incident window's views from plain request values.
 * Status filters arrive as ready-made text, a single blank when they hold nothing, and are
 * appended straight after the table name. build() then adds the project and assignee tests with
 * WHERE or AND, depending on whether a condition already stands, and ends with ORDER BY TicketID.
 */
#include "incidents/IncidentView.h"

namespace IncidentView {

QString numberText(long n)
{
    // For example, 7 gives " 7" and -7 gives "-7".
    return n < 0 ? QString::number(n) : " " + QString::number(n);
}

bool filterHasConditions(const QString& filter)
{
    return !filter.trimmed().isEmpty();
}

QString projectDialogCondition(int view, const QString& openFilter)
{
    // The open filter gets "AND " appended so the dialog can add its own test; other views, or an
    // empty filter, start a fresh WHERE.
    if (view == OpenForProject && filterHasConditions(openFilter))
        return openFilter + "AND ";
    return "WHERE ";
}

namespace {
// The closed filter joins its codes with OR; before another condition is added they become one group.
QString groupedFilter(const QString& filter)
{
    const QString head = " WHERE ";
    if (!filter.startsWith(head))
        return filter;
    // " WHERE Status = 3 OR Status = 4" becomes " WHERE (Status = 3 OR Status = 4)", so a test
    // added later applies to the whole group; a filter not starting with " WHERE " passes
    // unchanged.
    return head + "(" + filter.mid(head.size()) + ")";
}
} // namespace

Query build(const Request& r)
{
    Query q;
    q.caption = "Viewing ";
    QString sql = "SELECT * FROM Tickets ";
    bool hasCondition = false;
    const bool userLimited = r.userType == 1;
    auto join = [&](const QString& condition) {
        sql += (hasCondition ? "AND " : "WHERE ") + condition;
        hasCondition = true;
    };

    switch (r.view) {
    case Open:
        sql += r.openFilter;
        hasCondition = filterHasConditions(r.openFilter);
        q.caption += "Open ";
        break;
    case Closed:
        hasCondition = filterHasConditions(r.closedFilter);
        // Grouping matters only when the user limit will add a test after the filter.
        sql += (userLimited && hasCondition) ? groupedFilter(r.closedFilter) : r.closedFilter;
        q.caption += "Closed ";
        break;
    case All:
        q.caption += "All ";
        break;
    case OpenForProject:
        sql += r.openFilter;
        hasCondition = filterHasConditions(r.openFilter);
        // Project 0 adds no project test, and the caption is that of the plain open view.
        if (r.projectId == 0) {
            q.caption += "Open ";
        } else {
            join("Project =" + numberText(r.projectId));
            q.caption += "Open '" + r.projectName + "' ";
        }
        break;
    case AllForProject:
    default:
        if (r.projectId == 0) {
            q.caption += "All ";
        } else {
            join("Project =" + numberText(r.projectId));
            q.caption += "All '" + r.projectName + "' ";
        }
        break;
    }
    q.caption += "Project Incidents";

    if (userLimited) {
        q.caption += " for " + r.userFullName;
        // For example, view All for user 12 gives "SELECT * FROM Tickets  WHERE AssignedTo= 12".
        sql += (hasCondition ? " AND AssignedTo=" : " WHERE AssignedTo=") + numberText(r.userId);
        hasCondition = true;
    }
    sql += " ORDER BY TicketID";
    q.sql = sql;
    return q;
}

QString newIncidentCheckQuery(const QString& openFilter, long userId)
{
    QString sql = "SELECT DISTINCTROW  TicketID, Status, AssignedTo From Tickets " + openFilter;
    sql += filterHasConditions(openFilter) ? " AND AssignedTo = " : " WHERE AssignedTo = ";
    return sql + QString::number(userId);
}

QString findPrompt(int view)
{
    QString which;
    switch (view) {
    case Open:
        which = "OPEN";
        break;
    case Closed:
        which = "CLOSED";
        break;
    case All:
        which = "OPEN or CLOSED";
        break;
    default:
        break;
    }
    // Project views take the default and leave the word empty, so the prompt reads "the  Incident"
    // with two blanks.
    return "Please Enter the " + which + " Incident Number to Locate";
}

} // namespace IncidentView
