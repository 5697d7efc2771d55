#pragma once

#include <QDateTime>
#include <QString>

// Entries into the reports, and the report state every window reads.

// Output of the next report: 2 preview (0 before any choice previews too), 3 print, 4 PDF file, 5 text file.
extern int gintReportOutput;
// The last report number asked for.
extern int gintReportNumber;
// 0 start date, 1 end date, 2 the exclusive upper bound of the period last written into a query.
extern QDateTime gdtmReportDates[3];

namespace modReports {
void reset();
}

// Shows the report selection for a window; false: nothing was shown.
bool ShowReportMenu(const QString& formName);
// Unloads the report selection window when it is loaded.
void UnloadReportMenu();
// Produces one report in the current output mode; true when a report was produced.
bool PrintReports(int reportNumber, const QString& reportName, int autoPdf);
