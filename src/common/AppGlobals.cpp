/*
 * Defines the program-wide globals with their starting values; reset() puts every one back to
 * exactly those values, and the registration at the end hands reset to the module registry with
 * the program's other resets.
 */
#include "common/AppGlobals.h"

#include "common/ModuleRegistry.h"

QString gstrAppPath;
QString gstrVersion;
QString gstrEXEName;
QString gstrAppTitle;
QString gstrExeDate;
QString gstrDBPassword;
long glngLockedColor = 0xE6D8C1;
long glngEditColor = 0xFFFFFF;
long glngHighlightColor = 0xC0FFFF;
long glngProjectID = 0;
QString gstrProjectName;

void AppGlobals::reset()
{
    gstrAppPath.clear();
    gstrVersion.clear();
    gstrEXEName.clear();
    gstrAppTitle.clear();
    gstrExeDate.clear();
    gstrDBPassword.clear();
    glngLockedColor = 0xE6D8C1;
    glngEditColor = 0xFFFFFF;
    glngHighlightColor = 0xC0FFFF;
    glngProjectID = 0;
    gstrProjectName.clear();
}

MARVOLAN_REGISTER_RESET(AppGlobals::reset)
