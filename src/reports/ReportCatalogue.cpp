/*
 * Reads the Reports table of the control database. hasUserLevel tests for the UserLevel column by
 * opening a query that names it. reportsFor queries the window's active rows, adding the level
 * bind only when useLevel is set, and turns each usable row into a ReportEntry. Both close their
 * recordsets through closeQuietly, which ignores only the already-closed error.
 */
#include "reports/ReportCatalogue.h"

#include "common/AppError.h"
#include "data/Recordset.h"
#include "reports/ReportPeriods.h"

namespace {
constexpr int kNoSuchColumn = 3061;
constexpr int kClosed = 3704;

void closeQuietly(Recordset& rs)
{
    try {
        rs.close();
    } catch (const AppError& e) {
        // A recordset already closed: nothing is left to release.
        if (e.number != kClosed)
            throw;
    }
}
} // namespace

bool ReportCatalogue::hasUserLevel(const DbConnectionPtr& control)
{
    try {
        Recordset rs;
        rs.open("SELECT UserLevel FROM Reports", control, Recordset::Static, Recordset::ReadOnly);
        closeQuietly(rs);
        return true;
    } catch (const AppError& e) {
        // Only kNoSuchColumn gives false; any other failure reaches the caller.
        if (e.number != kNoSuchColumn)
            throw;
        return false;
    }
}

QList<ReportEntry> ReportCatalogue::reportsFor(const DbConnectionPtr& control, const QString& formName,
                                               int userType, bool useLevel)
{
    QString sql = "SELECT * FROM Reports WHERE ReportForm=? AND IsActive = TRUE ";
    QVariantList binds{formName};
    if (useLevel) {
        sql += "AND UserLevel <= ? ";
        binds << userType;
    }
    sql += "ORDER BY ReportName ";

    Recordset rs;
    rs.open(sql, control, Recordset::Static, Recordset::ReadOnly, binds);
    QList<ReportEntry> out;
    for (; !rs.EOF(); rs.moveNext()) {
        ReportEntry e;
        bool ok = false;
        e.number = rs.value("ReportNumber").toInt(&ok);
        e.name = rs.value("ReportName").toString();
        // A number that fails to parse, a negative number or an empty name skips the row.
        if (!ok || e.number < 0 || e.name.isEmpty())
            continue;
        const QVariant range = rs.value("DateRange");
        e.dateRange = range.isNull() ? ReportPeriods::NoPeriod : range.toInt();
        // Example: start date only gives 1, end date only 2, both 3.
        e.dateUsage =
            (rs.value("UseStartDate").toInt() != 0 ? 1 : 0) + (rs.value("UseEndDate").toInt() != 0 ? 2 : 0);
        out << e;
    }
    closeQuietly(rs);
    return out;
}
