#include "framework/ui/DisplayHold.h"

DisplayHold::DisplayHold(QWidget* window)
{
    // A hold inside another, or on a window whose painting is off anyway, leaves the painting to that.
    if (!window || !window->updatesEnabled())
        return;
    m_window = window;
    m_window->setUpdatesEnabled(false);
}

DisplayHold::~DisplayHold()
{
    // Turning painting on again asks for one paint of the whole window.
    if (m_window)
        m_window->setUpdatesEnabled(true);
}
