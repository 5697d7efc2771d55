#include "server/modUpdate.h"

#include "common/CommonRoutines.h"
#include "data/modDatabaseStatus.h"

void UpdateApplication(int fullInstall)
{
    // The hand-off to the updater and the setup program comes with the server installation.
    WriteLog(QStringLiteral("UpdateApplication (%1) is not available in this version").arg(fullInstall));
}

void InstallUpdateHook()
{
    modDatabaseStatus::hooks().updateApplication = UpdateApplication;
}
