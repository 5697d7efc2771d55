#pragma once

// The program's start: application globals, single-instance check, splash window, field colours, then
// the databases, the login and the main window.
void Main();

// The orderly close-down the terminator runs before the process exits: CloseAll, the main database,
// every window hidden and unloaded.
void RegisterCloseDownSteps();

// What the higher areas hand the lower ones: the data area's windows, the main window and its about box,
// the server's update hand-over.
void InstallProgramHooks();

// Brings this copy's front window forward (a later copy asked for it).
void BringToFront();
