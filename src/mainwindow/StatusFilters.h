#pragma once

#include "data/DbConnection.h"

#include <QList>
#include <QString>

// The open and closed incident filters built from the status codes marked closed.
namespace StatusFilters {

struct Filters
{
    QString open;
    QString closed;
};

// " WHERE  Status = 3 OR  Status = 5 " and " WHERE  Status <> 3 AND  Status <> 5 "; a single blank
// each when no code is closed. Codes keep the order given.
Filters compose(const QList<qint64>& closedCodes);

// The query of the closed codes, in the database's row order.
QString closedCodesQuery();

// Reads the closed codes over the connection and sets gstrOpenFilter and gstrClosedFilter. The filters
// are set only when the whole read succeeded; on a failure the previous ones stay, the failure is logged
// and false returned.
bool BuildStatusFilters(const DbConnectionPtr& connection);

} // namespace StatusFilters
