/*
 * Fills two core hooks with lambdas that open the database selection window and the log-off
 * countdown as modal windows.
 */
#include "data/ui/DataWindowHooks.h"

#include "data/modDatabase.h"
#include "data/modDatabaseStatus.h"
#include "data/ui/frmDatabase.h"
#include "data/ui/frmLogoff.h"

void InstallDataWindowHooks()
{
    modDatabase::hooks().showDatabaseWindow = [] { frmDatabase::showModal(); };
    modDatabaseStatus::hooks().showLogoff = [] { frmLogoff::showModal(); };
}
