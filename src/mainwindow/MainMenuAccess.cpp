/*
 * Maps a user type to the main-window visibility flags. forUserType is pure logic;
 * TicketsTableEmpty runs the one count query, and its result is what decides the Tools menu.
 */
#include "mainwindow/MainMenuAccess.h"

MainMenuAccess MainMenuAccess::forUserType(int userType, bool ticketsTableEmpty)
{
    MainMenuAccess a;
    a.administrationFrame = userType == 2;
    a.developerFrame = userType == 3;
    a.adminMenu = userType == 2;
    a.serverAndDatabase = userType == 2;
    // Example: an administrator gets the Admin menu, but once one ticket exists the Tools menu
    // stays hidden.
    a.toolsMenu = userType == 2 && ticketsTableEmpty;
    return a;
}

bool MainMenuAccess::TicketsTableEmpty(const DbConnectionPtr& connection)
{
    try {
        if (!connection || !connection->isOpen())
            return false;
        const QVariant count = connection->scalar("SELECT COUNT(TicketID) AS RecCnt FROM Tickets");
        if (!count.isValid())
            return false;
        bool ok = false;
        const qint64 n = count.toLongLong(&ok);
        // A count that does not convert is treated as a table with rows; a count of 0 gives true.
        return ok && !(n > 0);
    } catch (const AppError&) {
        // An unreadable table counts as one with rows: the Tools menu stays hidden.
        return false;
    }
}
