#include "incidents/modProject.h"

#include "common/ModuleRegistry.h"

long glngProjectID = 0;
QString gstrProjectName;

QString projectListQuery(const QString& condition)
{
    return "SELECT DISTINCT Projects.ID, Projects.Description FROM Projects "
           "RIGHT JOIN Tickets ON Projects.ID = Tickets.Project " +
           condition + " Projects.Description IS NOT NULL ORDER BY Projects.Description";
}

namespace modProject {
void reset()
{
    glngProjectID = 0;
    gstrProjectName.clear();
}
} // namespace modProject

MARVOLAN_REGISTER_RESET(modProject::reset)
