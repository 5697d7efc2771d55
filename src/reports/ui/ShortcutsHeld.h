#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <functional>

// While a run's event pass lets the window system's input in (from its first step), a key that is
// another window's shortcut would start that command inside the run: the focus object is told it
// takes the key itself, so that the key comes as a plain key press, which the pass holds for later.
class ShortcutsHeld : public QObject
{
public:
    explicit ShortcutsHeld(std::function<bool(QObject*)> takesInput) : m_takesInput(std::move(takesInput))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~ShortcutsHeld() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ShortcutOverride && !m_takesInput(watched)) {
            event->accept();
            return true;
        }
        return false;
    }

private:
    std::function<bool(QObject*)> m_takesInput;
};
