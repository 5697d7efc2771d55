/*
 * Holds the logged-in user and the status filters in globals, which a login replaces together and
 * reset returns to their starting values.
 */
#include "common/modUser.h"

#include "common/ModuleRegistry.h"

long glngUserID = 0;
QString gstrUserFullName;
int gintUserType = 0;
QString gstrUserName;
int gintUserDept = 0;
QString gstrUserExt;
int gintUserManager = 0;
long glngUserMgrID = 0;
int gintUnassignedID = 0;
QString gstrOpenFilter = " ";
QString gstrClosedFilter = " ";

void modUser::setLoggedInUser(const LoggedInUser& user)
{
    glngUserID = user.id;
    gstrUserName = user.userName;
    gstrUserFullName = user.fullName;
    gintUserType = user.userType;
    gintUserDept = user.departmentNo;
    gstrUserExt = user.ext;
    gintUserManager = user.manager;
    glngUserMgrID = user.mgrId;
    // This placeholder id never comes from the row; every login starts it at 0.
    gintUnassignedID = 0;
}

QString modUser::fullName(const QVariant& firstName, const QVariant& lastName)
{
    const QString first = firstName.isNull() ? QString() : firstName.toString();
    const QString last = lastName.isNull() ? QString() : lastName.toString();
    // Example: Null and "Smith" give " Smith", which is trimmed to "Smith".
    return (first + " " + last).trimmed();
}

void modUser::reset()
{
    setLoggedInUser(LoggedInUser{});
    // The filters go back to a single blank, as at start-up.
    gstrOpenFilter = " ";
    gstrClosedFilter = " ";
}

MARVOLAN_REGISTER_RESET(modUser::reset)
