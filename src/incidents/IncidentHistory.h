#pragma once

#include <QString>
#include <QStringList>

// The history entries a save writes and how the history grid shows them.
namespace IncidentHistory {

constexpr auto kNewIncident = "New Incident Opened";

// The entries of one save, in the order they are written: the opening or the status change (never
// both), then the comment. A comment of blanks only adds no entry.
QStringList entries(bool isNew, bool statusChanged, const QString& statusText, const QString& comment);
// The change summary a requester is mailed.
QString changeSummary(const QString& statusText, const QString& lastEntry);
// Grid row height of an entry, in twips: one 220-twip line per started 100 characters.
int rowHeightTwips(const QString& notes);
QString countLabel(int count);

} // namespace IncidentHistory
