#pragma once

class QAction;

// The automatic update check of the main window's load: captions the menu item by the saved setting and
// checks for a newer version when one is due. The result is a truth value (-1 true, 0 false).
int rtnCheckAutoUpdates(QAction* mnuAutoUpdate);
