#pragma once

// Keys and clicks as the window system hands them to the program when the user is faster than the program:
// every event queued at once to the top-level window, spontaneous, and handled only when the event loop
// runs. The window gives a key to whatever has the focus by then and a click to the control under it.
// Header only: for the tests that link the windows.

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QSpontaneKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtTest>
#include <functional>

namespace TypedInput {

inline void post(QObject* receiver, QEvent* event)
{
    QSpontaneKeyEvent::setSpontaneous(event);
    QCoreApplication::postEvent(receiver, event);
}

inline void key(QWidget* window, int key, const QString& text = {}, Qt::KeyboardModifiers mods = {})
{
    QWindow* handle = window->window()->windowHandle();
    post(handle, new QKeyEvent(QEvent::KeyPress, key, mods, text));
    post(handle, new QKeyEvent(QEvent::KeyRelease, key, mods, text));
}

inline void tab(QWidget* window)
{
    key(window, Qt::Key_Tab, "\t");
}

// Printable ASCII text, key by key.
inline void text(QWidget* window, const QString& typed)
{
    for (const QChar c : typed)
        key(window, c.toUpper().unicode(), QString(c), c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
}

// A press and its release in the middle of the control.
inline void click(QWidget* control)
{
    QWidget* top = control->window();
    const QPoint local = control->rect().center();
    const QPointF inWindow = control->mapTo(top, local);
    const QPointF global = control->mapToGlobal(local);
    QWindow* handle = top->windowHandle();
    post(handle, new QMouseEvent(QEvent::MouseButtonPress, inWindow, inWindow, global, Qt::LeftButton,
                                 Qt::LeftButton, Qt::NoModifier));
    post(handle, new QMouseEvent(QEvent::MouseButtonRelease, inWindow, inWindow, global, Qt::LeftButton,
                                 Qt::NoButton, Qt::NoModifier));
}

// Runs the event loop until everything queued above has been handled: a last input event behind the rest,
// which a pause holds back and queues again in its turn as it does the others.
inline bool settle(int timeoutMs = 10000)
{
    class Marker : public QObject
    {
    public:
        bool reached = false;
        bool event(QEvent* e) override
        {
            if (e->type() != QEvent::KeyRelease)
                return QObject::event(e);
            reached = true;
            return true;
        }
    } marker;
    post(&marker, new QKeyEvent(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier));
    return QTest::qWaitFor([&] { return marker.reached; }, timeoutMs);
}

// A user at machine speed: queues its steps one per turn of the event loop, so that later keys arrive while
// the program is still busy with earlier ones (a pause included).
class Typist : public QObject
{
public:
    explicit Typist(QObject* parent = nullptr) : QObject(parent)
    {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_next < m_steps.size())
                m_steps[m_next++]();
            else
                m_timer.stop();
        });
    }
    Typist& tab(QWidget* window)
    {
        return step([w = QPointer<QWidget>(window)] {
            if (w)
                TypedInput::tab(w);
        });
    }
    Typist& text(QWidget* window, const QString& typed)
    {
        for (const QChar c : typed)
            step([w = QPointer<QWidget>(window), c] {
                if (w)
                    TypedInput::text(w, QString(c));
            });
        return *this;
    }
    Typist& click(QWidget* control)
    {
        return step([c = QPointer<QWidget>(control)] {
            if (c)
                TypedInput::click(c);
        });
    }
    void start() { m_timer.start(); }
    bool done() const { return m_next >= m_steps.size(); }
    // Types every step, then waits until all of it was handled.
    bool run(int timeoutMs = 10000)
    {
        start();
        return QTest::qWaitFor([this] { return done(); }, timeoutMs) && settle(timeoutMs);
    }

private:
    Typist& step(std::function<void()> s)
    {
        m_steps.append(std::move(s));
        return *this;
    }
    QTimer m_timer;
    QList<std::function<void()>> m_steps;
    qsizetype m_next = 0;
};

// Where each key press goes while it lives: the receiver (gone once deleted) and the key's text.
class KeyPressRecorder : public QObject
{
public:
    KeyPressRecorder() { qApp->installEventFilter(this); }
    ~KeyPressRecorder() override { qApp->removeEventFilter(this); }
    QList<QPair<QPointer<QObject>, QString>> presses;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            presses.append({receiver, static_cast<QKeyEvent*>(event)->text()});
        return false;
    }
};

} // namespace TypedInput
