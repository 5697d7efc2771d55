#pragma once

#include <QString>

// Entries into the reports. Not available in this version: each call writes one log line saying so.

// Shows the report selection for a window; false: nothing was shown.
bool ShowReportMenu(const QString& formName);
// Produces one report in the current output mode.
void PrintReports(int reportNumber, const QString& reportName, int autoPdf);
