#include "framework/ui/DisplayHold.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSet>

namespace {
// Windows under a hold: a hold inside another leaves the painting to the outer one.
QSet<const QWidget*>& heldWindows()
{
    static QSet<const QWidget*> windows;
    return windows;
}
} // namespace

// The window paints what its controls marked as changed when it gets an update request; the requests of the
// hold's time are kept back, so the changes gather, and one request sent at the end paints them together.
// Turning the window's updates off instead would make it paint every control, twice, afterwards.
DisplayHold::DisplayHold(QWidget* window)
{
    if (!window || heldWindows().contains(window))
        return;
    m_window = window;
    m_key = window;
    heldWindows().insert(window);
    window->installEventFilter(this);
}

DisplayHold::~DisplayHold()
{
    if (!m_key)
        return;
    heldWindows().remove(m_key);
    if (!m_window)
        return;
    m_window->removeEventFilter(this);
    if (m_held)
        QCoreApplication::postEvent(m_window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

bool DisplayHold::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::UpdateRequest) {
        m_held = true;
        return true;
    }
    return false;
}
