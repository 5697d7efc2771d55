#pragma once

#include "framework/FormControl.h"
#include "framework/ToolbarTarget.h"

#include <QList>
#include <QString>

// A record window as the framework's rules see it: its name, its controls in the window's control order,
// and its toolbar and menus.
class FormSurface : public ToolbarTarget
{
public:
    virtual QString formName() const = 0;
    // Every control in the window's control order; the surface keeps ownership.
    virtual QList<FormControl*> controls() = 0;
    virtual void setHelpContextId(int id) = 0;
    virtual void repaint() {}
};
