#include "data/ui/DataWindowHooks.h"

#include "data/modDatabase.h"
#include "data/modDatabaseStatus.h"
#include "data/ui/frmDatabase.h"
#include "data/ui/frmLogoff.h"

#include <QApplication>

void InstallDataWindowHooks()
{
    modDatabase::hooks().showDatabaseWindow = [] { frmDatabase::showModal(); };
    modDatabaseStatus::hooks().showLogoff = [] { frmLogoff::showModal(); };
    // A timer's status test never runs inside a modal window or message box.
    modDatabaseStatus::hooks().modalActive = [] { return QApplication::activeModalWidget() != nullptr; };
}
