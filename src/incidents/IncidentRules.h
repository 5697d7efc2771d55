#pragma once

#include <QList>
#include <QString>
#include <optional>

// The close and re-open rules of an incident.
namespace IncidentRules {

// Status 3 closes an incident whatever the status codes say.
constexpr int kClosedStatus = 3;
// The close reason under which a fix release is recorded.
constexpr int kFixedCloseCode = 1;
constexpr int kNoCloseCode = -1;

// The status codes listed in the closed filter (its " Status =" terms).
QList<int> closedCodes(const QString& closedFilter);
// The close reason is editable in an edit whose chosen status is one of the closed filter's codes.
bool closeReasonEditable(int recordMode, std::optional<int> status, const QString& closedFilter);
// The fix release is editable in an edit whose close reason is code 1.
bool fixReleaseEditable(int recordMode, std::optional<int> closeCode);
// Choosing another status for an incident stored as closed, while modifying it, asks to re-open it.
bool asksReopen(int recordMode, std::optional<int> newStatus, std::optional<int> storedStatus);
// Choosing status 3 fills the close date with today.
bool fillsCloseDate(std::optional<int> newStatus);
// A status that cannot be read counts as changed.
bool statusChanged(std::optional<int> storedStatus, std::optional<int> newStatus);

} // namespace IncidentRules
