#include "data/modOpenControlDB.h"

#include "common/ModuleRegistry.h"

DbConnectionPtr gdbControl;

void modOpenControlDB::reset()
{
    if (gdbControl)
        gdbControl->close();
    gdbControl.reset();
}

MARVOLAN_REGISTER_RESET(modOpenControlDB::reset)
