/*
 * Sends showing, unloading and printing of the report selection through hooks that the window
 * installs. Printing falls back to PrintReports, and showing logs and gives false when no hook is
 * set. reset clears the hooks and the remembered window name.
 */
#include "reports/ReportMenu.h"

#include "common/CommonRoutines.h"
#include "common/ModuleRegistry.h"
#include "reports/modReports.h"

QString gstrReportForm;

namespace {
ReportMenu::Hooks s_hooks;
}

ReportMenu::Hooks& ReportMenu::hooks()
{
    return s_hooks;
}

bool ReportMenu::printReport(int reportNumber, const QString& reportName, int autoPdf)
{
    if (s_hooks.print)
        return s_hooks.print(reportNumber, reportName, autoPdf);
    return PrintReports(reportNumber, reportName, autoPdf);
}

void ReportMenu::reset()
{
    gstrReportForm.clear();
    s_hooks = {};
}
MARVOLAN_REGISTER_RESET(ReportMenu::reset);

bool ShowReportMenu(const QString& formName)
{
    // The name is set before the hook is checked, so it is kept even when showing fails.
    gstrReportForm = formName;
    if (!s_hooks.show) {
        WriteLog("ShowReportMenu: reports are not available (" + formName + ")");
        return false;
    }
    try {
        return s_hooks.show();
    } catch (const std::exception& e) {
        // Any failure of showing the window gives false, without a message.
        WriteLog(QString("ShowReportMenu: ") + e.what());
        return false;
    }
}

void UnloadReportMenu()
{
    if (s_hooks.unload)
        s_hooks.unload();
}
