#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <map>

// A key held down repeats into the window that has the focus, whichever that is: held in a window that then
// closed (Escape in a viewer) or lost the focus, its repeats would run its command again in each window that
// opens after. A key's repeats therefore reach only the window that had the focus when it went down, while
// that window stays shown; elsewhere they are dropped. A repeat is what the system marks so, and also a press
// that comes in the same instant as the key's release after the key was held (the window system sends a
// repeat as a release and a press at one time, and does not always mark them), or a press of a key still
// down elsewhere that follows the key's last event within the repeat interval. Any other press is fresh and
// passes: a key whose window closed, or that was held when the focus left the program, is taken as released
// (its release went elsewhere). Looked at where the window system hands a key over, at the window.
class KeyRepeatGuard : public QObject
{
public:
    // One guard for the application, from the first call on.
    static void install();

    // What becomes of a key event for window at time (ms, the event's timestamp): false when it is dropped.
    bool passes(QWindow* window, int type, int key, bool autoRepeat, quint64 time);
    // The window hid: keys held in it repeat nowhere, and their next press is fresh.
    void hidden(QWindow* window);
    // The focus left the program's windows: what is held is released elsewhere.
    void left();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Held
    {
        QPointer<QWindow> window; // the window it went down in; none when it went down elsewhere
        bool shown = true;        // that window has not hidden, nor the program lost the focus, since
        bool down = true;         // no release seen since
        bool pressSeen = true;    // pressedAt is known
        quint64 pressedAt = 0;    // the fresh press
        quint64 lastAt = 0;       // the key's last press or repeat
        quint64 releasedAt = 0;   // the last release seen, when !down
    };
    bool isRepeat(const Held* held, QWindow* window, bool autoRepeat, quint64 time) const;
    std::map<int, Held> m_held; // by key
};
