#pragma once

#include <QString>
#include <QVariant>

// The logged-in user, set as a whole by each login.
extern long glngUserID;          // UserNames.ID
extern QString gstrUserFullName; // first and last name, trimmed
extern int gintUserType;         // 0 before any login
extern QString gstrUserName;     // UserName
extern int gintUserDept;         // DepartmentNo
extern QString gstrUserExt;      // Ext
extern int gintUserManager;      // Manager
extern long glngUserMgrID;       // MgrID: the user's manager group
extern int gintUnassignedID;     // ID of the group's UNASSIGNEDn placeholder user, 0 when there is none

// Status filters, rebuilt at each activation of the main window.
extern QString gstrOpenFilter;
extern QString gstrClosedFilter;

// One UserNames row as the login reads it. A Null column reads as 0 or empty text.
struct LoggedInUser
{
    long id = 0;
    QString userName;
    QString fullName;
    int userType = 0;
    int departmentNo = 0;
    QString ext;
    int manager = 0;
    long mgrId = 0;
};

namespace modUser {
// Replaces every global of the logged-in user; nothing of a previous user survives.
void setLoggedInUser(const LoggedInUser& user);
// "FirstName LastName", trimmed; a Null part counts as empty text.
QString fullName(const QVariant& firstName, const QVariant& lastName);
void reset();
} // namespace modUser
