#include "reports/modReports.h"

#include "common/CommonRoutines.h"
#include "common/ModuleRegistry.h"

int gintReportOutput = 0;
int gintReportNumber = 0;
QDateTime gdtmReportDates[3];

void modReports::reset()
{
    gintReportOutput = 0;
    gintReportNumber = 0;
    for (QDateTime& d : gdtmReportDates)
        d = QDateTime();
}
MARVOLAN_REGISTER_RESET(modReports::reset);

bool PrintReports(int reportNumber, const QString& reportName, int /*autoPdf*/)
{
    WriteLog(QString("PrintReports: reports are not available (%1 %2)").arg(reportNumber).arg(reportName));
    return false;
}
