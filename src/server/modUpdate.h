#pragma once

// Hands a newer program version over: to the outside updater when only the revision changed, otherwise to
// the network setup program. fullInstall: -1 when the major or minor number changed, 0 for a revision.
void UpdateApplication(int fullInstall);
// Lets the database status test hand a newer version over through UpdateApplication.
void InstallUpdateHook();
