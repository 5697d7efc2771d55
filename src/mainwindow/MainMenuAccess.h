#pragma once

#include "data/DbConnection.h"

// What the main window offers a user type, on top of the Programs frame and the File, Documents and
// Help menus that everybody has.
struct MainMenuAccess
{
    bool administrationFrame = false; // fraAdministration visible
    bool developerFrame = false;      // fraDeveloper visible
    bool adminMenu = false;           // mnuAdmin enabled
    bool serverAndDatabase = false;   // mnuDatabase, mnuServer and cmdServer enabled
    bool toolsMenu = false;           // mnuTools visible

    // 2 administrator, 3 contractor/developer, anything else only the Programs frame. The Tools menu is
    // an administrator's only while the incident table is empty.
    static MainMenuAccess forUserType(int userType, bool ticketsTableEmpty);

    // True unless the Tickets table holds a row; false too when the count cannot be read.
    static bool TicketsTableEmpty(const DbConnectionPtr& connection);
};
