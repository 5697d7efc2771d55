#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <map>

// A key held down repeats into the window that has the focus, whichever that is: held in a window that then
// closed (Escape in a viewer) or lost the focus, its repeats would run its command again in each window that
// opens after, until another key is pressed. A key's repeats therefore reach only the window it was pressed
// in, while that window stays shown; elsewhere they are dropped, as is the release that ends them. A press
// of a key that has not been released since is a repeat, marked so or not: a key that was down before a
// window was shown (that window too, hidden and shown again) never acts there until it is released. Looked
// at where the window system hands a key over, at the window.
class KeyRepeatGuard : public QObject
{
public:
    // One guard for the application, from the first call on.
    static void install();

    // What becomes of a key event for window: false when it is dropped.
    bool passes(QWindow* window, int type, int key, bool autoRepeat);
    // The window hid: keys held in it repeat nowhere.
    void hidden(QWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Held
    {
        QPointer<QWindow> window;
        bool shown = true; // the window has not hidden since the press
    };
    std::map<int, Held> m_held; // by key
};
