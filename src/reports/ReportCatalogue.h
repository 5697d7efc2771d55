#pragma once

#include "data/DbConnection.h"

#include <QList>
#include <QString>

// One report a window offers: its catalogue row as the report selection lists it.
struct ReportEntry
{
    int number = 0;
    QString name;
    // 1 for the start date plus 2 for the end date.
    int dateUsage = 0;
    // The period code; ReportPeriods::NoPeriod when the row gives none.
    int dateRange = -1;
};

// The report catalogue (Reports of the control database): which reports each window offers.
namespace ReportCatalogue {
// Whether the table has the UserLevel column (without it no level test is made).
bool hasUserLevel(const DbConnectionPtr& control);
// The active rows of the window, by name, within the user's type when useLevel is set. Rows without a
// name or with a negative number are left out.
QList<ReportEntry> reportsFor(const DbConnectionPtr& control, const QString& formName, int userType,
                              bool useLevel);
} // namespace ReportCatalogue
