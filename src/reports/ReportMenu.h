#pragma once

#include <QString>
#include <functional>

// The entry into the report selection window. The window lives above this layer and installs itself here;
// ShowReportMenu and UnloadReportMenu (modReports.h) go through these hooks.

// The window name whose reports the selection lists; kept until the next ShowReportMenu.
extern QString gstrReportForm;

namespace ReportMenu {

struct Hooks
{
    // Shows the selection modally for gstrReportForm; false when it closed itself while loading.
    std::function<bool()> show;
    // Unloads the selection window when it is loaded.
    std::function<void()> unload;
    // Produces a report chosen in the window; PrintReports when not set.
    std::function<bool(int reportNumber, const QString& reportName, int autoPdf)> print;
};
Hooks& hooks();

// The chosen report through the print hook.
bool printReport(int reportNumber, const QString& reportName, int autoPdf);

void reset();
} // namespace ReportMenu
