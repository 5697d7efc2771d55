/*
 * Defines the logged-in user's globals and a registered reset that puts each one back to its
 * starting value.
 */
#include "mainwindow/modUser.h"

#include "common/ModuleRegistry.h"

long glngUserID = 0;
QString gstrUserFullName;
int gintUserType = 0;
QString gstrOpenFilter = " ";
QString gstrClosedFilter = " ";

void modUser::reset()
{
    glngUserID = 0;
    gstrUserFullName.clear();
    gintUserType = 0;
    gstrOpenFilter = " ";
    gstrClosedFilter = " ";
}

MARVOLAN_REGISTER_RESET(modUser::reset)
