/*
 * Builds and keeps the SQL fragment that narrows the report of incidents by requester to a status
 * and to the chosen requesters. fragment turns a dialog choice into SQL text with one positional
 * value per requester. store keeps that fragment and its choice in the globals, built with the
 * open and closed filters current at that moment. SelectRequestors shows the installed dialog and
 * then copies whatever the globals hold into the report context, whether or not a button was
 * pressed. reset, registered with the module registry, empties both globals.
 */
#include "reports/RequestorFilter.h"

#include "common/ModuleRegistry.h"
#include "common/modUser.h"

ReportQuery gstrRequestorFilter;
RequesterChoice gintRequestorChoice = RequesterChoice::None;

namespace {
std::function<bool()> s_showDialog;

// " WHERE  Status = 3 OR  Status = 5 " → "Status = 3 OR  Status = 5"; " " → "".
QString statusCondition(const QString& filter)
{
    // Only a leading WHERE of five letters, in any case, is cut off, together with the blanks
    // around it; any other text is kept whole.
    QString c = filter.trimmed();
    if (c.startsWith(QLatin1String("WHERE"), Qt::CaseInsensitive))
        c = c.mid(5).trimmed();
    return c;
}
} // namespace

ReportQuery RequestorFilter::fragment(RequesterChoice choice, const QList<qint64>& requesters,
                                      const QString& openFilter, const QString& closedFilter)
{
    ReportQuery f;
    QString status;
    // RequesterChoice::None and All add no status condition; only Open and Closed take their
    // filter.
    if (choice == RequesterChoice::Open)
        status = statusCondition(openFilter);
    else if (choice == RequesterChoice::Closed)
        status = statusCondition(closedFilter);
    // grouped: several closed codes are joined by OR
    if (!status.isEmpty())
        f.sql = " AND (" + status + ")";
    // Two requesters, 7 and 9, give " AND (RequestedBy = ? OR RequestedBy = ?)" with values 7 then
    // 9, in placeholder order.
    if (!requesters.isEmpty()) {
        f.sql += " AND (";
        for (int i = 0; i < requesters.size(); ++i) {
            f.sql += i == 0 ? "RequestedBy = ?" : " OR RequestedBy = ?";
            f.values << QVariant(qlonglong(requesters.at(i)));
        }
        f.sql += ")";
    }
    // The trailing blank separates the fragment from any SQL after it; an empty fragment stays
    // empty.
    if (!f.sql.isEmpty())
        f.sql += ' ';
    return f;
}

void RequestorFilter::store(RequesterChoice choice, const QList<qint64>& requesters)
{
    gstrRequestorFilter = fragment(choice, requesters, gstrOpenFilter, gstrClosedFilter);
    gintRequestorChoice = choice;
}

QString RequestorFilter::listQuery()
{
    // An incident without a requester is not listed.
    return "SELECT DISTINCT Tickets.RequestedBy, "
           "[Employees].[FirstName]+' '+[Employees].[LastName] AS RequestedByName "
           "FROM Tickets LEFT JOIN Employees ON Tickets.RequestedBy = Employees.EmployeeNo "
           "WHERE Tickets.RequestedBy IS NOT NULL "
           "ORDER BY [Employees].[FirstName]+' '+[Employees].[LastName]";
}

void RequestorFilter::setDialog(std::function<bool()> showModal)
{
    s_showDialog = std::move(showModal);
}

void RequestorFilter::reset()
{
    gstrRequestorFilter = ReportQuery();
    gintRequestorChoice = RequesterChoice::None;
}
MARVOLAN_REGISTER_RESET(RequestorFilter::reset)

bool SelectRequestors(ReportContext& context)
{
    // Without an installed dialog nothing is shown and the result is false, but the stored choice
    // is still copied into the context.
    const bool chosen = s_showDialog && s_showDialog();
    context.requesterFilter = gstrRequestorFilter;
    context.requesterChoice = gintRequestorChoice;
    return chosen;
}
