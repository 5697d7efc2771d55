#include "mainwindow/KeyRepeatGuard.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>

void KeyRepeatGuard::install()
{
    static KeyRepeatGuard* guard = nullptr;
    if (guard || !QCoreApplication::instance())
        return;
    guard = new KeyRepeatGuard;
    guard->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(guard);
}

bool KeyRepeatGuard::passes(QWindow* window, int type, int key, bool autoRepeat)
{
    const auto it = m_held.find(key);
    const bool held = it != m_held.end();
    const bool here = held && it->second.shown && it->second.window && it->second.window == window;
    if (type == QEvent::KeyRelease) {
        if (autoRepeat)
            return here;
        if (held)
            m_held.erase(it);
        return true;
    }
    // A press of a key that is down already is a repeat, whether the system marks it so or not (under
    // load it does not always): it acts only in the window the key went down in, while that window stays
    // shown.
    if (held)
        return here;
    if (autoRepeat)
        return false;
    if (type == QEvent::KeyPress)
        m_held[key] = Held{window, true};
    return true;
}

void KeyRepeatGuard::hidden(QWindow* window)
{
    for (auto& [key, held] : m_held)
        if (held.window == window)
            held.shown = false;
}

bool KeyRepeatGuard::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // A repeat of a key that is a shortcut is told to come as a plain key, which is dropped at its
        // window.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (passes(QGuiApplication::focusWindow(), int(event->type()), key->key(), key->isAutoRepeat()))
            return false;
        event->accept();
        return true;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        if (!watched->isWindowType())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        return !passes(static_cast<QWindow*>(watched), int(event->type()), key->key(), key->isAutoRepeat());
    }
    case QEvent::Hide:
        if (watched->isWindowType())
            hidden(static_cast<QWindow*>(watched));
        return false;
    default:
        return false;
    }
}
