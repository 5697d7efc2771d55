#pragma once

// Installs the windows of the data area into the core's hooks: the database selection window (start-up
// loop, local-database switch), the log-off countdown (status test) and the modal-window check of the
// timers' status test. The program calls it once at start.
void InstallDataWindowHooks();
