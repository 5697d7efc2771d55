#include "mainwindow/KeyRepeatGuard.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QStyleHints>
#include <algorithm>

namespace {

// The window system stamps the release and the press of an unmarked repeat with one time.
constexpr qint64 PairedWithin = 1;
// No keyboard repeats before a key has been down this long: a release and a press in one instant after a
// shorter hold are two strokes typed at machine speed.
constexpr qint64 ShortestRepeatDelay = 100;

qint64 between(quint64 earlier, quint64 later)
{
    return qint64(later) - qint64(earlier);
}

// The longest gap between two repeats of a held key.
qint64 repeatGap()
{
    const int rate =
        QGuiApplication::instance() ? QGuiApplication::styleHints()->keyboardAutoRepeatRate() : 0;
    return std::clamp<qint64>(rate > 0 ? 2 * 1000 / rate : 100, 40, 100);
}

} // namespace

void KeyRepeatGuard::install()
{
    static KeyRepeatGuard* guard = nullptr;
    if (guard || !QCoreApplication::instance())
        return;
    guard = new KeyRepeatGuard;
    guard->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(guard);
}

bool KeyRepeatGuard::isRepeat(const Held* held, QWindow* window, bool autoRepeat, quint64 time) const
{
    if (autoRepeat)
        return true;
    if (!held)
        return false;
    if (!held->down) {
        // A release and a press at one time, after a hold: a repeat the system did not mark.
        const qint64 gap = between(held->releasedAt, time);
        return gap >= 0 && gap <= PairedWithin &&
               (!held->pressSeen || between(held->pressedAt, held->releasedAt) >= ShortestRepeatDelay);
    }
    // Down, and its window closed or the focus left since: its release went elsewhere.
    if (!held->shown || !held->window)
        return false;
    // Down in another window of the program that is still there: its release may have gone astray, so
    // only a press in the rhythm of the key's repeats is one.
    if (held->window != window) {
        const qint64 gap = between(held->lastAt, time);
        return gap >= 0 && gap <= repeatGap();
    }
    return true;
}

bool KeyRepeatGuard::passes(QWindow* window, int type, int key, bool autoRepeat, quint64 time)
{
    const auto it = m_held.find(key);
    Held* held = it == m_held.end() ? nullptr : &it->second;
    if (type == QEvent::KeyRelease) {
        if (autoRepeat)
            return held && held->shown && held->window && held->window == window;
        if (!held) {
            // Released here, pressed where the program did not see it.
            held = &m_held[key];
            held->pressSeen = false;
            held->shown = false;
        }
        held->down = false;
        held->releasedAt = time;
        return true;
    }
    const bool repeat = isRepeat(held, window, autoRepeat, time);
    if (repeat) {
        // It acts only in the window the key went down in, while that window stays shown.
        const bool here = held && held->shown && held->window && held->window == window;
        if (held && type == QEvent::KeyPress) {
            held->down = true;
            held->lastAt = time;
        }
        return here;
    }
    if (type == QEvent::KeyPress)
        m_held[key] = Held{window, true, true, true, time, time, 0};
    return true;
}

void KeyRepeatGuard::hidden(QWindow* window)
{
    for (auto& [key, held] : m_held)
        if (held.window == window)
            held.shown = false;
}

void KeyRepeatGuard::left()
{
    for (auto& [key, held] : m_held)
        held.shown = false;
}

bool KeyRepeatGuard::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // A repeat of a key that is a shortcut is told to come as a plain key, which is dropped at its
        // window.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (passes(QGuiApplication::focusWindow(), int(event->type()), key->key(), key->isAutoRepeat(),
                   key->timestamp()))
            return false;
        event->accept();
        return true;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        if (!watched->isWindowType())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        return !passes(static_cast<QWindow*>(watched), int(event->type()), key->key(), key->isAutoRepeat(),
                       key->timestamp());
    }
    case QEvent::Hide:
        if (watched->isWindowType())
            hidden(static_cast<QWindow*>(watched));
        return false;
    case QEvent::ApplicationDeactivate:
        left();
        return false;
    case QEvent::ApplicationStateChange:
        if (static_cast<QApplicationStateChangeEvent*>(event)->applicationState() != Qt::ApplicationActive)
            left();
        return false;
    default:
        return false;
    }
}
