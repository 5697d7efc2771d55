/*
 * Builds the project dialog's list query, placing the caller's condition text directly before the
 * description test.
 */
#include "incidents/modProject.h"

QString projectListQuery(const QString& condition)
{
    return "SELECT DISTINCT Projects.ID, Projects.Description FROM Projects "
           "RIGHT JOIN Tickets ON Projects.ID = Tickets.Project " +
           condition + " Projects.Description IS NOT NULL ORDER BY Projects.Description";
}
