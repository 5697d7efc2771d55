#pragma once

#include "reports/ReportDefinitions.h"

#include <QList>
#include <functional>

// What the requester dialog left for the report of incidents by requester: the fragment placed after the
// report's own conditions, with its values. Empty before the first choice; kept between reports.
extern ReportQuery gstrRequestorFilter;
// The dialog button that built gstrRequestorFilter.
extern RequesterChoice gintRequestorChoice;

namespace RequestorFilter {
// The fragment of a choice: an optional status condition (the open or closed filter, grouped) and the
// requesters in the order given. ALL with nobody chosen is empty; OPEN or CLOSED with nobody chosen
// restrict the status only.
ReportQuery fragment(RequesterChoice choice, const QList<qint64>& requesters, const QString& openFilter,
                     const QString& closedFilter);
// Stores a button's choice, built with the current status filters.
void store(RequesterChoice choice, const QList<qint64>& requesters);

// The dialog's list: every requester of an incident, by name; a requester without an employee row has
// no name.
QString listQuery();

// The windows install the dialog: it shows modally and returns true when a button made a choice.
void setDialog(std::function<bool()> showModal);

void reset();
} // namespace RequestorFilter

// Shows the requester dialog modally, then hands its choice to the report: the context receives
// gstrRequestorFilter and gintRequestorChoice. True when a button made a new choice; false when the
// dialog was closed otherwise or none is installed (the previous choice stands).
bool SelectRequestors(ReportContext& context);
