/*
 * Turns the Status codes flagged IsClosedCode into two WHERE fragments, one matching closed
 * incidents and one matching open ones. compose only builds text. BuildStatusFilters reads the
 * codes, calls compose, and assigns gstrClosedFilter and gstrOpenFilter only after the whole read
 * has succeeded.
 */
#include "mainwindow/StatusFilters.h"

#include "common/CommonRoutines.h"
#include "common/modUser.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {
// The code after a sign position: a blank for zero and positive codes, a minus for negative ones.
QString codeText(qint64 code)
{
    // Example: 3 gives " 3" and -2 gives "-2", so the clause reads "Status = 3" or "Status =-2".
    return code < 0 ? QString::number(code) : " " + QString::number(code);
}
} // namespace

StatusFilters::Filters StatusFilters::compose(const QList<qint64>& closedCodes)
{
    Filters f;
    bool first = true;
    // The closed filter joins codes with OR, since any one closed code matches; the open filter
    // joins with AND, so none may match. Only the first code adds WHERE.
    for (qint64 code : closedCodes) {
        if (first) {
            f.closed = " WHERE ";
            f.open = " WHERE ";
            first = false;
        } else {
            f.closed += " OR ";
            f.open += " AND ";
        }
        f.closed += " Status =" + codeText(code);
        f.open += " Status <>" + codeText(code);
    }
    // With no codes, each filter is a lone blank, so nothing is filtered. Otherwise the trailing
    // blank keeps the fragment apart from text a caller puts after it.
    f.closed += " ";
    f.open += " ";
    return f;
}

QString StatusFilters::closedCodesQuery()
{
    return "SELECT StatusCode FROM Status WHERE IsClosedCode = TRUE";
}

bool StatusFilters::BuildStatusFilters(const DbConnectionPtr& connection)
{
    QList<qint64> codes;
    try {
        if (!connection || !connection->isOpen())
            throw AppError(ErrNo::ObjectClosed, "The main database is not open");
        QSqlQuery q = connection->query(closedCodesQuery());
        while (q.next()) {
            bool ok = false;
            const qint64 code = q.value(0).toLongLong(&ok);
            // One code that is not numeric aborts the whole read, so a partial list never becomes
            // a filter.
            if (!ok)
                throw AppError(ErrNo::Generic, "Status code is not a number: " + q.value(0).toString());
            codes.append(code);
        }
        if (q.lastError().isValid())
            throw AppError(ErrNo::Generic, q.lastError().text());
    } catch (const AppError& e) {
        WriteLog("BuildStatusFilters: status codes not read, previous filters kept (" +
                 QString::number(e.number) + " " + e.text + ")");
        return false;
    }
    // Both globals are replaced together, so the open and closed filters always come from the same
    // read.
    const Filters f = compose(codes);
    gstrOpenFilter = f.open;
    gstrClosedFilter = f.closed;
    return true;
}
