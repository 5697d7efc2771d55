#include "data/modDatabase.h"

#include "common/ModuleRegistry.h"

DbConnectionPtr gcnDatabase;
QString gstrDBConnect;
int glngProviderIndex = -1;
QString gstrDBVersion;

void modDatabase::reset()
{
    if (gcnDatabase)
        gcnDatabase->close();
    gcnDatabase.reset();
    gstrDBConnect.clear();
    glngProviderIndex = -1;
    gstrDBVersion.clear();
}

MARVOLAN_REGISTER_RESET(modDatabase::reset)
