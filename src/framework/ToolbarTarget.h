#pragma once

#include <QString>

// The toolbar buttons and menu items of a record window, reached by key and by name. A window that lacks
// one simply ignores the call: the toolbar state is never an error.
class ToolbarTarget
{
public:
    virtual ~ToolbarTarget() = default;
    // Toolbar1 button by key ("new", "save", "movefirst" ...).
    virtual void setButtonEnabled(const QString& key, bool on) = 0;
    // Menu item by name; index >= 0 addresses a member of a menu array (mnuNavigateRecord_1).
    virtual void setMenuEnabled(const QString& name, int index, bool on) = 0;
    // Lets pending window events run (a queued click is handled with the new state stored).
    virtual void processEvents() {}
};
