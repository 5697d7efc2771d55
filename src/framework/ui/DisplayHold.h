#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// Holds a window's painting while a record is put on it: its fields, lists and toolbar change without
// being drawn, also where an event pass or a repaint comes in between, and what changed is painted in one
// pass when the outermost hold ends. Pending events still run meanwhile. Boxes shown during a hold appear
// over the window as it was last drawn.
class DisplayHold : public QObject
{
public:
    explicit DisplayHold(QWidget* window);
    ~DisplayHold() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    const QWidget* m_key = nullptr;
    bool m_held = false; // a paint was asked for during the hold
};
