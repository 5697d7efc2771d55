/*
 * Runs the login dialog until a successful check unloads it, then passes the logged-in user's type
 * to the main window.
 */
#include "mainwindow/ui/ShowLogin.h"

#include "common/modUser.h"
#include "mainwindow/ui/MainMenu.h"
#include "mainwindow/ui/frmLogin.h"

void ShowLogin()
{
    frmLogin* dlg = frmLogin::instance();
    dlg->setHelpContextId(1000);
    while (frmLogin::isLoaded())
        dlg->exec();
    MainMenu::instance()->applyLoginRules(gintUserType);
}
