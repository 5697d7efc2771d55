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

// The list shows at most this many characters of an entry: an imported note may be millions long, and
// laying it out whole in the list holds the window.
constexpr int kListPreviewChars = 2000;
// The entry as the list shows it: whole when short, else its start and "…".
QString listPreview(const QString& notes);
// The whole entry for the note viewer, lines longer than lineChars broken after a blank near the limit
// (or at it, with none), so that only the lines in view are laid out. Removing the added line feeds
// gives the entry back.
QString viewerText(const QString& notes, int lineChars = 1000);

} // namespace IncidentHistory
