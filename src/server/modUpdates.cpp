#include "server/modUpdates.h"

#include "common/CommonRoutines.h"

int rtnCheckAutoUpdates(QAction*)
{
    // The update check comes with the server installation and update part of the program.
    WriteLog(QStringLiteral("rtnCheckAutoUpdates is not available in this version"));
    return 0;
}
