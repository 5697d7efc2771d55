#include "reports/modReports.h"

#include "common/CommonRoutines.h"

bool ShowReportMenu(const QString& formName)
{
    WriteLog("ShowReportMenu: reports are not available (" + formName + ")");
    return false;
}

void PrintReports(int reportNumber, const QString& reportName, int /*autoPdf*/)
{
    WriteLog(QString("PrintReports: reports are not available (%1 %2)").arg(reportNumber).arg(reportName));
}
