/*
 * Pure checks behind the incident window's close and re-open rules. Each check takes the record
 * mode and optional status or close codes, with an unreadable value passed as empty.
 */
#include "incidents/IncidentRules.h"

#include <QRegularExpression>

namespace IncidentRules {

QList<int> closedCodes(const QString& closedFilter)
{
    // Each "Status = n" term gives one code with its sign: " WHERE Status = 3 OR Status = -1"
    // gives [3, -1]; a filter with no such term gives none.
    static const QRegularExpression term(QStringLiteral(R"(Status\s*=\s*(-?\d+))"));
    QList<int> codes;
    auto it = term.globalMatch(closedFilter);
    while (it.hasNext())
        codes << it.next().captured(1).toInt();
    return codes;
}

bool closeReasonEditable(int recordMode, std::optional<int> status, const QString& closedFilter)
{
    if (recordMode == 0 || !status)
        return false;
    return closedCodes(closedFilter).contains(*status);
}

bool fixReleaseEditable(int recordMode, std::optional<int> closeCode)
{
    return recordMode != 0 && closeCode && *closeCode == kFixedCloseCode;
}

bool asksReopen(int recordMode, std::optional<int> newStatus, std::optional<int> storedStatus)
{
    return recordMode == 1 && newStatus != kClosedStatus && storedStatus == kClosedStatus;
}

bool fillsCloseDate(std::optional<int> newStatus)
{
    return newStatus == kClosedStatus;
}

bool statusChanged(std::optional<int> storedStatus, std::optional<int> newStatus)
{
    // Only two readable, equal codes count as unchanged; a missing value on either side, or both,
    // counts as changed.
    return !storedStatus || !newStatus || *storedStatus != *newStatus;
}

} // namespace IncidentRules
