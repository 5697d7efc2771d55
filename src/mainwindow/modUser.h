#pragma once

#include <QString>

// The logged-in user, set as a whole by each login.
extern long glngUserID;           // UserNames.ID
extern QString gstrUserFullName;  // first and last name, trimmed
extern int gintUserType;          // 0 before any login

// Status filters, rebuilt at each activation of the main window.
extern QString gstrOpenFilter;
extern QString gstrClosedFilter;

namespace modUser {
void reset();
}
