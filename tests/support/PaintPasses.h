#pragma once

#include <QEvent>
#include <QObject>
#include <QSet>

// Counts the passes in which a window painted one of its controls. Each pass starts with an update request
// to the window, however many paint events the controls then get.
class PaintPasses : public QObject
{
public:
    PaintPasses(QObject* window, QObject* control) : m_control(control)
    {
        window->installEventFilter(this);
        control->installEventFilter(this);
    }
    int count() const { return int(m_paintedIn.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::UpdateRequest && watched != m_control)
            ++m_requests;
        else if (e->type() == QEvent::Paint && watched == m_control)
            m_paintedIn.insert(m_requests);
        return false;
    }

private:
    QObject* m_control;
    int m_requests = 0;
    QSet<int> m_paintedIn;
};
